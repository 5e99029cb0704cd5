#pragma once
// Parameters of a live instance and the instance's parameter set. Values are read and written through
// the host's parameter suite; a failed call raises the suite exception (std::bad_alloc when the host is
// out of memory). Reads at a time are safe from render threads; writes belong to the main thread.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Plugins/OpenFX/Api/ofxParam.h"
#include "Plugins/OpenFX/Support/PropertySet.h"
#include "Plugins/OpenFX/Support/Types.h"

namespace OFX {

class Param {
  public:
    Param(const std::string& name, ParamTypeEnum type, OfxParamHandle handle, OfxPropertySetHandle props);
    virtual ~Param() = default;
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    const std::string& getName() const { return name_; }
    ParamTypeEnum getType() const { return type_; }
    OfxParamHandle getHandle() const { return handle_; }
    const PropertySet& getPropertySet() const { return props_; }

    void setIsSecret(bool secret);
    void setEnabled(bool enabled);

  protected:
    OfxParamHandle handle_;
    PropertySet props_;

  private:
    std::string name_;
    ParamTypeEnum type_;
};

// A parameter with a value that may be keyed.
class ValueParam : public Param {
  public:
    using Param::Param;
    unsigned getNumKeys() const;
    double getKeyTime(unsigned index) const;
    void deleteAllKeys();
};

class StringParam : public ValueParam {
  public:
    using ValueParam::ValueParam;
    std::string getValue() const;
    void setValue(const std::string& value);
};

class IntParam : public ValueParam {
  public:
    using ValueParam::ValueParam;
    int getValue() const;
    int getValueAtTime(double time) const;
    void setValue(int value);
    void setRange(int minimum, int maximum);
    void setDisplayRange(int minimum, int maximum);
};

class Int2DParam : public ValueParam {
  public:
    using ValueParam::ValueParam;
    void getValueAtTime(double time, int& x, int& y) const;
    void setValue(int x, int y);
};

class DoubleParam : public ValueParam {
  public:
    using ValueParam::ValueParam;
    double getValue() const;
    double getValueAtTime(double time) const;
    void setValue(double value);
    void setValueAtTime(double time, double value);
};

class Double2DParam : public ValueParam {
  public:
    using ValueParam::ValueParam;
    void getValueAtTime(double time, double& x, double& y) const;
    void setValue(double x, double y);
    void setValueAtTime(double time, double x, double y);
};

class BooleanParam : public ValueParam {
  public:
    using ValueParam::ValueParam;
    bool getValue() const;
    bool getValueAtTime(double time) const;
    void setValue(bool value);
};

class ChoiceParam : public ValueParam {
  public:
    using ValueParam::ValueParam;
    // The option index.
    int getValue() const;
    void setValue(int index);
};

class GroupParam : public Param {
  public:
    using Param::Param;
};

class PageParam : public Param {
  public:
    using Param::Param;
};

class PushButtonParam : public Param {
  public:
    using Param::Param;
};

// An instance's parameters. Fetched parameters are owned here and live as long as the set; fetching the
// same name again gives the same object. Fetching is thread-safe.
class ParamSet {
  public:
    ParamSet() = default;
    virtual ~ParamSet() = default;
    ParamSet(const ParamSet&) = delete;
    ParamSet& operator=(const ParamSet&) = delete;

    OfxParamSetHandle getParamSetHandle() const { return paramSet_; }

    // The parameter of that name and type; param is null when the host has none or its type differs.
    template <class T>
    void fetchParam(const std::string& name, ParamTypeEnum type, T*& param);

    StringParam* fetchStringParam(const std::string& name);
    IntParam* fetchIntParam(const std::string& name);
    Int2DParam* fetchInt2DParam(const std::string& name);
    DoubleParam* fetchDoubleParam(const std::string& name);
    Double2DParam* fetchDouble2DParam(const std::string& name);
    BooleanParam* fetchBooleanParam(const std::string& name);
    ChoiceParam* fetchChoiceParam(const std::string& name);
    GroupParam* fetchGroupParam(const std::string& name);
    PageParam* fetchPageParam(const std::string& name);
    PushButtonParam* fetchPushButtonParam(const std::string& name);

    // A host undo block around several parameter changes.
    void beginEditBlock(const std::string& name);
    void endEditBlock();

  protected:
    void setParamSetHandle(OfxParamSetHandle handle) { paramSet_ = handle; }

  private:
    template <class T>
    T* fetchAs(const std::string& name, ParamTypeEnum type) {
        return dynamic_cast<T*>(findOrCreate(name, type));
    }

    // The owned parameter of that name, created on first fetch; null when the host has none or its type
    // differs from type.
    Param* findOrCreate(const std::string& name, ParamTypeEnum type);

    OfxParamSetHandle paramSet_ = nullptr;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Param>> params_;
};

template <class T>
void ParamSet::fetchParam(const std::string& name, ParamTypeEnum type, T*& param) {
    param = fetchAs<T>(name, type);
}

}  // namespace OFX
