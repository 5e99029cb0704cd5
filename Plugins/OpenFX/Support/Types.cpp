/*
 * Translates between the support layer's enumerations and the OpenFX string constants, and gives
 * the sizes of pixel formats. Each enumeration has one constant table of value and text pairs;
 * textOf searches it by value and valueOf by text, so both directions share the same rows and
 * cannot disagree. The public map functions just choose the table and, for strings from the host,
 * the result for an unknown one. Nothing here changes after start-up, so calls need no locking or
 * order.
 */
#include "Plugins/OpenFX/Support/Types.h"

#include "Plugins/OpenFX/Api/ofxImageEffect.h"
#include "Plugins/OpenFX/Api/ofxMessage.h"

namespace OFX {
namespace {

// One row of a translation table. The text is a constant of the OpenFX headers, so nobody frees
// it.
template <class Enum>
struct Name {
    Enum value;
    const char* text;
};

// Rows are found by searching, not by index, so their order need not follow the enumeration.
// eContextNone has no row because it stands for an unrecognised context.
const Name<ContextEnum> kContexts[] = {
    {eContextGenerator, kOfxImageEffectContextGenerator},   {eContextFilter, kOfxImageEffectContextFilter},
    {eContextTransition, kOfxImageEffectContextTransition}, {eContextPaint, kOfxImageEffectContextPaint},
    {eContextGeneral, kOfxImageEffectContextGeneral},       {eContextRetimer, kOfxImageEffectContextRetimer},
};
// eBitDepthCustom has no row: it is the result for any string not listed here, while eBitDepthNone
// is a real OpenFX value with its own string.
const Name<BitDepthEnum> kDepths[] = {
    {eBitDepthNone, kOfxBitDepthNone},    {eBitDepthUByte, kOfxBitDepthByte},
    {eBitDepthUShort, kOfxBitDepthShort}, {eBitDepthHalf, kOfxBitDepthHalf},
    {eBitDepthFloat, kOfxBitDepthFloat},
};
const Name<PixelComponentEnum> kComponents[] = {
    {ePixelComponentNone, kOfxImageComponentNone},
    {ePixelComponentRGBA, kOfxImageComponentRGBA},
    {ePixelComponentRGB, kOfxImageComponentRGB},
    {ePixelComponentAlpha, kOfxImageComponentAlpha},
};
const Name<ParamTypeEnum> kParamTypes[] = {
    {eStringParam, kOfxParamTypeString},     {eIntParam, kOfxParamTypeInteger},
    {eInt2DParam, kOfxParamTypeInteger2D},   {eDoubleParam, kOfxParamTypeDouble},
    {eDouble2DParam, kOfxParamTypeDouble2D}, {eBooleanParam, kOfxParamTypeBoolean},
    {eChoiceParam, kOfxParamTypeChoice},     {eGroupParam, kOfxParamTypeGroup},
    {ePageParam, kOfxParamTypePage},         {ePushButtonParam, kOfxParamTypePushButton},
};
const Name<StringTypeEnum> kStringTypes[] = {
    {eStringTypeSingleLine, kOfxParamStringIsSingleLine},
    {eStringTypeMultiLine, kOfxParamStringIsMultiLine},
    {eStringTypeFilePath, kOfxParamStringIsFilePath},
    {eStringTypeDirectoryPath, kOfxParamStringIsDirectoryPath},
    {eStringTypeLabel, kOfxParamStringIsLabel},
    {eStringTypeRichTextFormat, kOfxParamStringIsRichTextFormat},
};
const Name<RenderSafetyEnum> kSafeties[] = {
    {eRenderUnsafe, kOfxImageEffectRenderUnsafe},
    {eRenderInstanceSafe, kOfxImageEffectRenderInstanceSafe},
    {eRenderFullySafe, kOfxImageEffectRenderFullySafe},
};
const Name<MessageTypeEnum> kMessages[] = {
    {eMessageFatal, kOfxMessageFatal},     {eMessageError, kOfxMessageError},
    {eMessageWarning, kOfxMessageWarning}, {eMessageMessage, kOfxMessageMessage},
    {eMessageLog, kOfxMessageLog},
};
// Searched by text only, as reasons arrive from the host and are not sent back.
const Name<InstanceChangeReason> kReasons[] = {
    {eChangeUserEdit, kOfxChangeUserEdited},
    {eChangePluginEdit, kOfxChangePluginEdited},
    {eChangeTime, kOfxChangeTime},
};

// N is deduced from the array, so a new row is picked up without further changes. An enumerator
// without a row still compiles but gives the empty string, so extend the table together with the
// enumeration.
template <class Enum, size_t N>
const char* textOf(const Name<Enum> (&names)[N], Enum value) {
    for (const Name<Enum>& n : names)
        if (n.value == value) return n.text;
    return "";
}

// The fallback is a parameter because each enumeration has its own way to say unknown, such as
// eContextNone or eBitDepthCustom.
template <class Enum, size_t N>
Enum valueOf(const Name<Enum> (&names)[N], const std::string& text, Enum fallback) {
    // The std::string on the left makes this a comparison of characters, not addresses; the host's
    // copy of a string lives elsewhere than the constant. Case matters and the whole text must
    // match.
    for (const Name<Enum>& n : names)
        if (text == n.text) return n.value;
    return fallback;
}

}  // namespace

const char* mapContextEnumToString(ContextEnum context) { return textOf(kContexts, context); }
ContextEnum mapContextStringToEnum(const std::string& context) {
    return valueOf(kContexts, context, eContextNone);
}
const char* mapBitDepthEnumToString(BitDepthEnum depth) { return textOf(kDepths, depth); }
BitDepthEnum mapBitDepthStringToEnum(const std::string& depth) {
    return valueOf(kDepths, depth, eBitDepthCustom);
}
const char* mapPixelComponentEnumToString(PixelComponentEnum components) {
    return textOf(kComponents, components);
}
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& components) {
    return valueOf(kComponents, components, ePixelComponentCustom);
}
const char* mapParamTypeEnumToString(ParamTypeEnum type) { return textOf(kParamTypes, type); }
const char* mapStringTypeEnumToString(StringTypeEnum type) { return textOf(kStringTypes, type); }
const char* mapRenderSafetyEnumToString(RenderSafetyEnum safety) { return textOf(kSafeties, safety); }
const char* mapMessageTypeEnumToString(MessageTypeEnum type) { return textOf(kMessages, type); }
InstanceChangeReason mapChangeReasonStringToEnum(const std::string& reason) {
    return valueOf(kReasons, reason, eChangePluginEdit);
}

// Multiplied by bytesPerComponent this gives the size of a pixel: RGBA in float is 4 * 4 = 16
// bytes, RGB in half is 3 * 2 = 6. A 0 from either function makes the product 0, so check for it
// before dividing by a pixel size.
int componentCount(PixelComponentEnum components) {
    switch (components) {
        case ePixelComponentRGBA:
            return 4;
        case ePixelComponentRGB:
            return 3;
        case ePixelComponentAlpha:
            return 1;
        default:
            return 0;
    }
}

int bytesPerComponent(BitDepthEnum depth) {
    switch (depth) {
        case eBitDepthUByte:
            return 1;
        // Integer shorts and half floats are both 16 bits wide, so the size alone does not tell
        // them apart.
        case eBitDepthUShort:
        case eBitDepthHalf:
            return 2;
        case eBitDepthFloat:
            return 4;
        default:
            return 0;
    }
}

}  // namespace OFX
