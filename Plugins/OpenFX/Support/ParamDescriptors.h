#pragma once
// Parameter descriptors of the describe-in-context action, and the parameter set that defines them.
// Every setter raises the support layer's exceptions when the host refuses it (PropertySet.h).
// Main thread only.

#include <map>
#include <memory>
#include <string>

#include "Plugins/OpenFX/Api/ofxParam.h"
#include "Plugins/OpenFX/Support/PropertySet.h"
#include "Plugins/OpenFX/Support/Types.h"

namespace OFX {

class GroupParamDescriptor;

class ParamDescriptor {
  public:
    ParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props);
    virtual ~ParamDescriptor() = default;
    ParamDescriptor(const ParamDescriptor&) = delete;
    ParamDescriptor& operator=(const ParamDescriptor&) = delete;

    const std::string& getName() const { return name_; }
    ParamTypeEnum getType() const { return type_; }
    const PropertySet& getPropertySet() const { return props_; }

    void setLabel(const std::string& label);
    void setHint(const std::string& hint);
    void setParent(const GroupParamDescriptor& group);
    void setIsSecret(bool secret);
    void setEnabled(bool enabled);

  protected:
    // Sets a property of one value per dimension.
    void setInts(const char* property, int x, int y);
    void setDoubles(const char* property, double x, double y);

    PropertySet props_;

  private:
    std::string name_;
    ParamTypeEnum type_;
};

class ValueParamDescriptor : public ParamDescriptor {
  public:
    using ParamDescriptor::ParamDescriptor;
    void setAnimates(bool animates);
};

class StringParamDescriptor : public ValueParamDescriptor {
  public:
    using ValueParamDescriptor::ValueParamDescriptor;
    void setDefault(const std::string& value);
    void setStringType(StringTypeEnum type);
};

class IntParamDescriptor : public ValueParamDescriptor {
  public:
    using ValueParamDescriptor::ValueParamDescriptor;
    void setDefault(int value);
    void setRange(int minimum, int maximum);
    void setDisplayRange(int minimum, int maximum);
};

class Int2DParamDescriptor : public ValueParamDescriptor {
  public:
    using ValueParamDescriptor::ValueParamDescriptor;
    void setDefault(int x, int y);
    void setRange(int minX, int minY, int maxX, int maxY);
    void setDisplayRange(int minX, int minY, int maxX, int maxY);
};

// What the floating-point kinds share: the digits shown and the slider step.
class BaseDoubleParamDescriptor : public ValueParamDescriptor {
  public:
    using ValueParamDescriptor::ValueParamDescriptor;
    void setDigits(int digits);
    void setIncrement(double increment);
};

class DoubleParamDescriptor : public BaseDoubleParamDescriptor {
  public:
    using BaseDoubleParamDescriptor::BaseDoubleParamDescriptor;
    void setDefault(double value);
    void setRange(double minimum, double maximum);
    void setDisplayRange(double minimum, double maximum);
};

class Double2DParamDescriptor : public BaseDoubleParamDescriptor {
  public:
    using BaseDoubleParamDescriptor::BaseDoubleParamDescriptor;
    void setDefault(double x, double y);
    void setRange(double minX, double minY, double maxX, double maxY);
    void setDisplayRange(double minX, double minY, double maxX, double maxY);
};

class BooleanParamDescriptor : public ValueParamDescriptor {
  public:
    using ValueParamDescriptor::ValueParamDescriptor;
    void setDefault(bool value);
};

class ChoiceParamDescriptor : public ValueParamDescriptor {
  public:
    using ValueParamDescriptor::ValueParamDescriptor;
    // Appends an option after those already listed.
    void appendOption(const std::string& label);
    void setDefault(int index);
};

class GroupParamDescriptor : public ParamDescriptor {
  public:
    using ParamDescriptor::ParamDescriptor;
    void setOpen(bool open);
};

class PageParamDescriptor : public ParamDescriptor {
  public:
    using ParamDescriptor::ParamDescriptor;
    // Appends the parameter to the page's children.
    void addChild(const ParamDescriptor& child);
};

class PushButtonParamDescriptor : public ParamDescriptor {
  public:
    using ParamDescriptor::ParamDescriptor;
};

// The descriptor's parameter set. It owns the descriptors it defines; they live as long as it does.
class ParamSetDescriptor {
  public:
    ParamSetDescriptor() = default;
    virtual ~ParamSetDescriptor() = default;
    ParamSetDescriptor(const ParamSetDescriptor&) = delete;
    ParamSetDescriptor& operator=(const ParamSetDescriptor&) = delete;

    // Defines a host parameter and returns its property set in props; raises the suite exception when
    // the host refuses (for example a name already defined).
    void defineParamDescriptor(const char* name, ParamTypeEnum type, OfxPropertySetHandle& props);

    StringParamDescriptor* defineStringParam(const std::string& name);
    IntParamDescriptor* defineIntParam(const std::string& name);
    Int2DParamDescriptor* defineInt2DParam(const std::string& name);
    DoubleParamDescriptor* defineDoubleParam(const std::string& name);
    Double2DParamDescriptor* defineDouble2DParam(const std::string& name);
    BooleanParamDescriptor* defineBooleanParam(const std::string& name);
    ChoiceParamDescriptor* defineChoiceParam(const std::string& name);
    GroupParamDescriptor* defineGroupParam(const std::string& name);
    PageParamDescriptor* definePageParam(const std::string& name);
    PushButtonParamDescriptor* definePushButtonParam(const std::string& name);

  protected:
    void setParamSetHandle(OfxParamSetHandle handle) { paramSet_ = handle; }

  private:
    template <class Descriptor>
    Descriptor* define(const std::string& name, ParamTypeEnum type);

    OfxParamSetHandle paramSet_ = nullptr;
    std::map<std::string, std::unique_ptr<ParamDescriptor>> descriptors_;
};

}  // namespace OFX
