// A property set of the host: named, typed, indexed values, read and written by the plug-in through
// the property suite and by the host and tests through the members below.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Plugins/OpenFX/Api/ofxCore.h"

namespace ofxhost {

enum class PropType { Pointer, String, Double, Int };

// Whether the plug-in may write a property (the host always may).
enum class Access { ReadWrite, ReadOnly };

// Every member is safe from several threads. Strings handed to the plug-in stay valid until that
// property is written again or the set is destroyed.
class PropertySet {
  public:
    // acceptsNew: a plug-in write of an unknown name creates the property (descriptors); otherwise it
    // fails with kOfxStatErrUnknown.
    explicit PropertySet(bool acceptsNew = false);
    PropertySet(const PropertySet& other);
    PropertySet& operator=(const PropertySet&) = delete;
    ~PropertySet();

    // Host-side definitions. A fixed dimension refuses writes past it; a variable one (the lists)
    // grows by appending. A definition replaces any earlier property of that name.
    void defineInt(const std::string& name, std::vector<int> values, bool fixed = true,
                   Access access = Access::ReadWrite);
    void defineDouble(const std::string& name, std::vector<double> values, bool fixed = true,
                      Access access = Access::ReadWrite);
    void defineString(const std::string& name, std::vector<std::string> values, bool fixed = true,
                      Access access = Access::ReadWrite);
    void definePointer(const std::string& name, std::vector<void*> values, bool fixed = true,
                       Access access = Access::ReadWrite);
    void setAccess(const std::string& name, Access access);

    // Host-side reads: the fallback when the property is missing, of another type or too short.
    bool has(const std::string& name) const;
    int dimension(const std::string& name) const;  // -1 when missing
    PropType type(const std::string& name, PropType fallback = PropType::Int) const;
    int getInt(const std::string& name, int index = 0, int fallback = 0) const;
    double getDouble(const std::string& name, int index = 0, double fallback = 0.0) const;
    std::string getString(const std::string& name, int index = 0, const std::string& fallback = "") const;
    void* getPointer(const std::string& name, int index = 0, void* fallback = nullptr) const;
    std::vector<int> getInts(const std::string& name) const;
    std::vector<double> getDoubles(const std::string& name) const;
    std::vector<std::string> getStrings(const std::string& name) const;
    std::vector<std::string> names() const;  // in order of definition

    // Host-side writes, ignoring access (they create a property of that type when missing).
    void setInt(const std::string& name, int index, int value);
    void setDouble(const std::string& name, int index, double value);
    void setString(const std::string& name, int index, const std::string& value);
    void setPointer(const std::string& name, int index, void* value);

    // The property suite's semantics: kOfxStatErrUnknown for an unknown name, kOfxStatErrValue for the
    // wrong type or a read-only property, kOfxStatErrBadIndex for an index past the dimension.
    OfxStatus plugSet(const char* name, PropType type, int index, const void* value);
    OfxStatus plugSetN(const char* name, PropType type, int count, const void* values);
    OfxStatus plugGet(const char* name, PropType type, int index, void* value) const;
    OfxStatus plugGetN(const char* name, PropType type, int count, void* values) const;
    OfxStatus plugReset(const char* name);
    OfxStatus plugDimension(const char* name, int* count) const;

    // The object this set describes (effect, clip, parameter or image), for the suites.
    void* owner = nullptr;

    // Handle conversion; fromHandle gives null for a null or foreign handle.
    OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
    static PropertySet* fromHandle(OfxPropertySetHandle handle);

  private:
    struct Property {
        PropType type = PropType::Int;
        bool fixed = true;
        Access access = Access::ReadWrite;
        std::vector<void*> pointers;
        std::vector<std::string> strings;
        std::vector<double> doubles;
        std::vector<int> ints;
        std::vector<void*> defaultPointers;
        std::vector<std::string> defaultStrings;
        std::vector<double> defaultDoubles;
        std::vector<int> defaultInts;
        int size() const;
        void resize(int n);
        void assign(int index, const void* value);
        void read(int index, void* value) const;
    };

    Property* find(const std::string& name);
    const Property* find(const std::string& name) const;
    Property& slot(const std::string& name, PropType type);
    // Defines (or redefines) name as a property of type whose values and defaults, held in the members
    // values and defaults, are initial.
    template <class T>
    void define(const std::string& name, PropType type, std::vector<T> Property::*values,
                std::vector<T> Property::*defaults, std::vector<T> initial, bool fixed, Access access);
    // Value index of the property of type (in the member values), or fallback.
    template <class T>
    T element(const std::string& name, PropType type, std::vector<T> Property::*values, int index,
              T fallback) const;
    // Every value of the property of type (in the member values); none when it is missing or of
    // another type.
    template <class T>
    std::vector<T> elements(const std::string& name, PropType type, std::vector<T> Property::*values) const;
    template <class T>
    void hostSet(const std::string& name, PropType type, std::vector<T> Property::*values, int index,
                 const T& value);

    static constexpr uint32_t kMagic = 0x50524f50;  // "PROP"
    uint32_t magic_ = kMagic;
    bool acceptsNew_;
    mutable std::mutex mutex_;
    std::map<std::string, Property> props_;
    std::vector<std::string> order_;
};

}  // namespace ofxhost
