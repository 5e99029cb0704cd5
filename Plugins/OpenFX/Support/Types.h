#pragma once
// Enumerations of the support layer and their OpenFX strings.

#include <string>

namespace OFX {

enum ContextEnum {
    eContextNone,
    eContextGenerator,
    eContextFilter,
    eContextTransition,
    eContextPaint,
    eContextGeneral,
    eContextRetimer,
};

enum BitDepthEnum {
    eBitDepthNone,
    eBitDepthUByte,
    eBitDepthUShort,
    eBitDepthHalf,
    eBitDepthFloat,
    eBitDepthCustom
};

enum PixelComponentEnum {
    ePixelComponentNone,
    ePixelComponentRGBA,
    ePixelComponentRGB,
    ePixelComponentAlpha,
    ePixelComponentCustom,
};

enum RenderSafetyEnum { eRenderUnsafe, eRenderInstanceSafe, eRenderFullySafe };

enum ParamTypeEnum {
    eStringParam,
    eIntParam,
    eInt2DParam,
    eDoubleParam,
    eDouble2DParam,
    eBooleanParam,
    eChoiceParam,
    eGroupParam,
    ePageParam,
    ePushButtonParam,
};

enum StringTypeEnum {
    eStringTypeSingleLine,
    eStringTypeMultiLine,
    eStringTypeFilePath,
    eStringTypeDirectoryPath,
    eStringTypeLabel,
    eStringTypeRichTextFormat,
};

enum InstanceChangeReason { eChangeUserEdit, eChangePluginEdit, eChangeTime };

enum MessageTypeEnum { eMessageFatal, eMessageError, eMessageWarning, eMessageMessage, eMessageLog };

const char* mapContextEnumToString(ContextEnum context);
ContextEnum mapContextStringToEnum(const std::string& context);  // eContextNone when unknown
const char* mapBitDepthEnumToString(BitDepthEnum depth);
BitDepthEnum mapBitDepthStringToEnum(const std::string& depth);  // eBitDepthCustom when unknown
const char* mapPixelComponentEnumToString(PixelComponentEnum components);
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& components);  // Custom when unknown
const char* mapParamTypeEnumToString(ParamTypeEnum type);
const char* mapStringTypeEnumToString(StringTypeEnum type);
const char* mapRenderSafetyEnumToString(RenderSafetyEnum safety);
const char* mapMessageTypeEnumToString(MessageTypeEnum type);
// A plug-in edit when unknown, so that an odd host never starts work meant for user edits.
InstanceChangeReason mapChangeReasonStringToEnum(const std::string& reason);

// Channels per pixel (0 for none or custom) and bytes per channel (0 for none or custom).
int componentCount(PixelComponentEnum components);
int bytesPerComponent(BitDepthEnum depth);

}  // namespace OFX
