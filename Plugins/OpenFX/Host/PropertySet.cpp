/*
 * Keeps named, typed arrays of values behind one mutex per set and serves them to two sides with
 * different rules. The host's get and set members go through the element, elements and hostSet
 * templates; they ignore access and answer a mismatch with a fallback or by remaking the property.
 * The plug members check name, type, access and index, and report an OfxStatus. The mutex is not
 * recursive and find and slot do not take it, so a member that holds the lock may call those two
 * but no public member that locks.
 */
#include "Plugins/OpenFX/Host/PropertySet.h"

namespace ofxhost {
namespace {

// Bytes of one element of the arrays the N calls take.
size_t elementBytes(PropType type) {
    // Strings travel as arrays of char pointers, so they share the size of a pointer.
    return type == PropType::Double ? sizeof(double) : type == PropType::Int ? sizeof(int) : sizeof(void*);
}

}  // namespace

// Measures only the vector that belongs to type, so the dimension is meaningful only together with
// the type.
int PropertySet::Property::size() const {
    switch (type) {
        case PropType::Pointer:
            return static_cast<int>(pointers.size());
        case PropType::String:
            return static_cast<int>(strings.size());
        case PropType::Double:
            return static_cast<int>(doubles.size());
        case PropType::Int:
            break;
    }
    return static_cast<int>(ints.size());
}

// Grows with nulls, zeros or empty strings, and also shrinks, which plugSetN relies on when it
// replaces a list by a shorter one.
void PropertySet::Property::resize(int n) {
    switch (type) {
        case PropType::Pointer:
            pointers.resize(n, nullptr);
            break;
        case PropType::String:
            strings.resize(n);
            break;
        case PropType::Double:
            doubles.resize(n, 0.0);
            break;
        case PropType::Int:
            ints.resize(n, 0);
            break;
    }
}

// value points at a void*, a const char*, a double or an int, by type.
void PropertySet::Property::assign(int index, const void* value) {
    switch (type) {
        case PropType::Pointer:
            pointers[index] = *static_cast<void* const*>(value);
            break;
        case PropType::String:
            strings[index] = *static_cast<const char* const*>(value);
            break;
        case PropType::Double:
            doubles[index] = *static_cast<const double*>(value);
            break;
        case PropType::Int:
            ints[index] = *static_cast<const int*>(value);
            break;
    }
}

// value points at a void*, a char*, a double or an int, by type.
void PropertySet::Property::read(int index, void* value) const {
    switch (type) {
        case PropType::Pointer:
            *static_cast<void**>(value) = pointers[index];
            break;
        case PropType::String:
            *static_cast<char**>(value) = const_cast<char*>(strings[index].c_str());
            break;
        case PropType::Double:
            *static_cast<double*>(value) = doubles[index];
            break;
        case PropType::Int:
            *static_cast<int*>(value) = ints[index];
            break;
    }
}

PropertySet::PropertySet(bool acceptsNew) : acceptsNew_(acceptsNew) {}

// Locks the source, while the new set gets a mutex of its own. owner is not copied and starts out
// null, so whoever makes the copy has to set it.
PropertySet::PropertySet(const PropertySet& other) : acceptsNew_(other.acceptsNew_) {
    std::lock_guard<std::mutex> lock(other.mutex_);
    props_ = other.props_;
    order_ = other.order_;
}

PropertySet::~PropertySet() { magic_ = 0; }

// Each set carries the kMagic tag from construction until its destructor clears it. Null is tested
// before the tag is read.
PropertySet* PropertySet::fromHandle(OfxPropertySetHandle handle) {
    auto* set = reinterpret_cast<PropertySet*>(handle);
    return set && set->magic_ == kMagic ? set : nullptr;
}

// Caller holds the lock. The pointer stays good when other names are added, because std::map does
// not move its nodes.
PropertySet::Property* PropertySet::find(const std::string& name) {
    auto it = props_.find(name);
    return it == props_.end() ? nullptr : &it->second;
}

const PropertySet::Property* PropertySet::find(const std::string& name) const {
    auto it = props_.find(name);
    return it == props_.end() ? nullptr : &it->second;
}

// The property of that name, made (or remade) with that type. Caller holds the lock.
PropertySet::Property& PropertySet::slot(const std::string& name, PropType type) {
    auto it = props_.find(name);
    if (it == props_.end()) {
        // order_ gains a name only together with a new entry in props_, so names() lists each
        // property once, in order of creation.
        order_.push_back(name);
        it = props_.emplace(name, Property()).first;
        it->second.type = type;
        it->second.fixed = false;
    } else if (it->second.type != type) {
        // A change of type drops the old values and defaults and makes the dimension variable. The
        // access is carried over, so a host write of another type does not open a read-only
        // property to the plug-in. The name keeps its place in order_.
        Property fresh;
        fresh.type = type;
        fresh.fixed = false;
        fresh.access = it->second.access;
        it->second = fresh;
    }
    return it->second;
}

template <class T>
void PropertySet::define(const std::string& name, PropType type, std::vector<T> Property::*values,
                         std::vector<T> Property::*defaults, std::vector<T> initial, bool fixed,
                         Access access) {
    Property p;
    p.type = type;
    p.fixed = fixed;
    p.access = access;
    // Runs from right to left: initial is moved into the defaults, and the values are then copied
    // from them. plugReset later restores these defaults.
    p.*values = p.*defaults = std::move(initial);
    std::lock_guard<std::mutex> lock(mutex_);
    // Must come before props_[name], which would create the entry and make the name look already
    // known.
    if (!find(name)) order_.push_back(name);
    props_[name] = std::move(p);
}

void PropertySet::defineInt(const std::string& name, std::vector<int> values, bool fixed, Access access) {
    define(name, PropType::Int, &Property::ints, &Property::defaultInts, std::move(values), fixed, access);
}

void PropertySet::defineDouble(const std::string& name, std::vector<double> values, bool fixed,
                               Access access) {
    define(name, PropType::Double, &Property::doubles, &Property::defaultDoubles, std::move(values), fixed,
           access);
}

void PropertySet::defineString(const std::string& name, std::vector<std::string> values, bool fixed,
                               Access access) {
    define(name, PropType::String, &Property::strings, &Property::defaultStrings, std::move(values), fixed,
           access);
}

void PropertySet::definePointer(const std::string& name, std::vector<void*> values, bool fixed,
                                Access access) {
    define(name, PropType::Pointer, &Property::pointers, &Property::defaultPointers, std::move(values), fixed,
           access);
}

// An unknown name is ignored; no property is created for it.
void PropertySet::setAccess(const std::string& name, Access access) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Property* p = find(name)) p->access = access;
}

bool PropertySet::has(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return find(name) != nullptr;
}

int PropertySet::dimension(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Property* p = find(name);
    return p ? p->size() : -1;
}

PropType PropertySet::type(const std::string& name, PropType fallback) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Property* p = find(name);
    return p ? p->type : fallback;
}

// Returns a copy made under the lock, so the host's result stays good when another thread writes
// the property. The type is compared first because size() and values refer to the same vector only
// when the types agree.
template <class T>
T PropertySet::element(const std::string& name, PropType type, std::vector<T> Property::*values, int index,
                       T fallback) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Property* p = find(name);
    if (!p || p->type != type || index < 0 || index >= p->size()) return fallback;
    return (p->*values)[index];
}

template <class T>
std::vector<T> PropertySet::elements(const std::string& name, PropType type,
                                     std::vector<T> Property::*values) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Property* p = find(name);
    return p && p->type == type ? p->*values : std::vector<T>();
}

int PropertySet::getInt(const std::string& name, int index, int fallback) const {
    return element(name, PropType::Int, &Property::ints, index, fallback);
}

double PropertySet::getDouble(const std::string& name, int index, double fallback) const {
    return element(name, PropType::Double, &Property::doubles, index, fallback);
}

std::string PropertySet::getString(const std::string& name, int index, const std::string& fallback) const {
    return element(name, PropType::String, &Property::strings, index, fallback);
}

void* PropertySet::getPointer(const std::string& name, int index, void* fallback) const {
    return element(name, PropType::Pointer, &Property::pointers, index, fallback);
}

std::vector<int> PropertySet::getInts(const std::string& name) const {
    return elements(name, PropType::Int, &Property::ints);
}

std::vector<double> PropertySet::getDoubles(const std::string& name) const {
    return elements(name, PropType::Double, &Property::doubles);
}

std::vector<std::string> PropertySet::getStrings(const std::string& name) const {
    return elements(name, PropType::String, &Property::strings);
}

std::vector<std::string> PropertySet::names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
}

// Writes one element on the host's behalf, growing the property as needed even when its dimension
// is fixed. Defaults are left alone, so plugReset still goes back to the defined values.
template <class T>
void PropertySet::hostSet(const std::string& name, PropType type, std::vector<T> Property::*values, int index,
                          const T& value) {
    // Tested before slot, so a negative index does not create or retype a property.
    if (index < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Property& p = slot(name, type);
    // Fills a gap with empty elements: writing 5 at index 2 of an int property that holds only 7
    // gives 7, 0, 5.
    if (index >= p.size()) p.resize(index + 1);
    (p.*values)[index] = value;
}

void PropertySet::setInt(const std::string& name, int index, int value) {
    hostSet(name, PropType::Int, &Property::ints, index, value);
}

void PropertySet::setDouble(const std::string& name, int index, double value) {
    hostSet(name, PropType::Double, &Property::doubles, index, value);
}

void PropertySet::setString(const std::string& name, int index, const std::string& value) {
    hostSet(name, PropType::String, &Property::strings, index, value);
}

void PropertySet::setPointer(const std::string& name, int index, void* value) {
    hostSet(name, PropType::Pointer, &Property::pointers, index, value);
}

// Stores one element for the plug-in. On a set that accepts new names, an unknown name creates a
// variable property, but only through index 0.
OfxStatus PropertySet::plugSet(const char* name, PropType type, int index, const void* value) {
    if (!name) return kOfxStatErrUnknown;
    // value is the address of the char pointer, so this tests the string itself; assign could not
    // build a std::string from null.
    if (type == PropType::String && !*static_cast<const char* const*>(value)) return kOfxStatErrValue;
    std::lock_guard<std::mutex> lock(mutex_);
    Property* p = find(name);
    if (!p) {
        if (!acceptsNew_) return kOfxStatErrUnknown;
        if (index != 0) return kOfxStatErrBadIndex;
        p = &slot(name, type);
    }
    if (p->type != type || p->access == Access::ReadOnly) return kOfxStatErrValue;
    // A variable property may be written at its size, which appends, but not beyond. With two
    // elements, index 2 appends and index 3 fails; with a fixed dimension index 2 fails as well.
    if (index < 0 || index > p->size() || (p->fixed && index >= p->size())) return kOfxStatErrBadIndex;
    if (index == p->size()) p->resize(index + 1);
    p->assign(index, value);
    return kOfxStatOK;
}

// Replaces a variable property as a whole, so its dimension becomes count, even 0. In a fixed one
// only the first count elements are overwritten and the rest keep their values.
OfxStatus PropertySet::plugSetN(const char* name, PropType type, int count, const void* values) {
    if (!name) return kOfxStatErrUnknown;
    // A null array is accepted with a count of 0, since nothing is then read from it.
    if (count < 0 || (count > 0 && !values)) return kOfxStatErrValue;
    std::lock_guard<std::mutex> lock(mutex_);
    Property* p = find(name);
    if (!p) {
        if (!acceptsNew_) return kOfxStatErrUnknown;
        p = &slot(name, type);
    }
    if (p->type != type || p->access == Access::ReadOnly) return kOfxStatErrValue;
    if (p->fixed && count > p->size()) return kOfxStatErrBadIndex;
    const size_t step = elementBytes(type);
    const auto* bytes = static_cast<const unsigned char*>(values);
    // The whole array is checked before the resize, so a null string in the middle leaves existing
    // values untouched.
    if (type == PropType::String)
        for (int i = 0; i < count; ++i)
            if (!static_cast<const char* const*>(values)[i]) return kOfxStatErrValue;
    if (!p->fixed) p->resize(count);
    for (int i = 0; i < count; ++i) p->assign(i, bytes + i * step);
    return kOfxStatOK;
}

OfxStatus PropertySet::plugGet(const char* name, PropType type, int index, void* value) const {
    if (!name) return kOfxStatErrUnknown;
    if (!value) return kOfxStatErrValue;
    std::lock_guard<std::mutex> lock(mutex_);
    const Property* p = find(name);
    if (!p) return kOfxStatErrUnknown;
    if (p->type != type) return kOfxStatErrValue;
    // Unlike a write, a read at exactly the dimension fails. value is written only when every
    // check has passed.
    if (index < 0 || index >= p->size()) return kOfxStatErrBadIndex;
    p->read(index, value);
    return kOfxStatOK;
}

OfxStatus PropertySet::plugGetN(const char* name, PropType type, int count, void* values) const {
    if (!name) return kOfxStatErrUnknown;
    if (count < 0 || (count > 0 && !values)) return kOfxStatErrValue;
    std::lock_guard<std::mutex> lock(mutex_);
    const Property* p = find(name);
    if (!p) return kOfxStatErrUnknown;
    if (p->type != type) return kOfxStatErrValue;
    // A smaller count reads just the first elements; a larger one fails before anything is
    // written.
    if (count > p->size()) return kOfxStatErrBadIndex;
    const size_t step = elementBytes(type);
    auto* bytes = static_cast<unsigned char*>(values);
    for (int i = 0; i < count; ++i) p->read(i, bytes + i * step);
    return kOfxStatOK;
}

// Restores the values and also the dimension given at definition, undoing appended elements. A
// property created by a write instead of a definition has no defaults, so it ends up with
// dimension 0.
OfxStatus PropertySet::plugReset(const char* name) {
    if (!name) return kOfxStatErrUnknown;
    std::lock_guard<std::mutex> lock(mutex_);
    Property* p = find(name);
    if (!p) return kOfxStatErrUnknown;
    if (p->access == Access::ReadOnly) return kOfxStatErrValue;
    // All four pairs are copied without looking at the type; the vectors of the other types are
    // empty on both sides.
    p->pointers = p->defaultPointers;
    p->strings = p->defaultStrings;
    p->doubles = p->defaultDoubles;
    p->ints = p->defaultInts;
    return kOfxStatOK;
}

OfxStatus PropertySet::plugDimension(const char* name, int* count) const {
    if (!name) return kOfxStatErrUnknown;
    if (!count) return kOfxStatErrValue;
    std::lock_guard<std::mutex> lock(mutex_);
    const Property* p = find(name);
    // A missing name is an error here, whereas an existing property without values succeeds with a
    // count of 0.
    if (!p) return kOfxStatErrUnknown;
    *count = p->size();
    return kOfxStatOK;
}

}  // namespace ofxhost
