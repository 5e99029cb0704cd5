/*
 * Implements the OpenFX parameter suite, the table of C functions through which a plug-in defines,
 * reads, animates and copies parameters. Each handle is first turned back into its object and
 * checked, and calls that work on a value or its keys accept instances only. Values travel as
 * varargs whose number and types follow from the parameter's kind, which writeOut and readIn must
 * treat alike. Changes run inside pluginChange, so that the instance can refuse them beforehand
 * and is told of them when they succeed.
 */
#include <cstdarg>
#include <cstring>

#include "Plugins/OpenFX/Host/Effect.h"
#include "Plugins/OpenFX/Host/HostSuites.h"
#include "Plugins/OpenFX/Host/Instance.h"

namespace ofxhost {
namespace {

// Parameter types the standard has and this host does not offer.
bool isKnownUnsupported(const char* type) {
    // These types get kOfxStatErrUnsupported from paramDefine, while a string found neither here
    // nor among the offered kinds gets kOfxStatErrUnknown.
    for (const char* t :
         {kOfxParamTypeCustom, kOfxParamTypeBytes, kOfxParamTypeStrChoice, "OfxParamTypeParametric"})
        if (!std::strcmp(type, t)) return true;
    return false;
}

// The result is null when the owning effect has no instance; valued checks this before other code
// relies on it.
Instance* instanceOf(const Param& param) { return param.set()->owner()->instance; }

// Writes a value through the varargs out-pointers of its kind; strings as the text held at time.
void writeOut(const Param& param, const ParamValue& value, double time, va_list ap) {
    if (IsStringKind(param.kind())) {
        *va_arg(ap, char**) = const_cast<char*>(param.textAt(time));
        return;
    }
    // One pointer is taken for each component in order: an RGBA parameter consumes four double
    // pointers, an Integer2D two int pointers. Booleans and choices need an int pointer as well.
    for (double number : value.numbers) {
        if (IsIntegerKind(param.kind()))
            *va_arg(ap, int*) = int(number);
        else
            *va_arg(ap, double*) = number;
    }
}

// Must take exactly the types the plug-in passed, as varargs carry no type information. Booleans
// and choices arrive as int, and a float argument has already been promoted to double.
ParamValue readIn(const Param& param, va_list ap) {
    ParamValue value;
    if (IsStringKind(param.kind())) {
        const char* text = va_arg(ap, const char*);
        // A null string is stored as empty text.
        value.text = text ? text : "";
        return value;
    }
    for (int i = 0; i < ValueDimension(param.kind()); ++i)
        value.numbers.push_back(IsIntegerKind(param.kind()) ? double(va_arg(ap, int)) : va_arg(ap, double));
    return value;
}

// A parameter instance with a value, or the status that refuses the call.
OfxStatus valued(OfxParamHandle handle, Param** param) {
    *param = Param::fromHandle(handle);
    // Descriptors are refused here, since values and keys are offered on instances only.
    if (!*param || !(*param)->isInstance() || !instanceOf(**param)) return kOfxStatErrBadHandle;
    // Groups, pages and push buttons are valid handles without a value, hence a different status.
    return ValueDimension((*param)->kind()) ? kOfxStatOK : kOfxStatErrValue;
}

// Runs use on the parameter instance with a value that handle names, guarded; the status that refuses
// the call otherwise.
template <class Use>
OfxStatus withValued(OfxParamHandle handle, Use use) {
    return Guarded([&] {
        Param* param;
        const OfxStatus valid = valued(handle, &param);
        return valid == kOfxStatOK ? use(*param) : valid;
    });
}

// Writes a double parameter's value that get computes.
template <class Get>
OfxStatus writeDoubleOut(OfxParamHandle handle, double time, va_list ap, Get get) {
    return withValued(handle, [&](Param& param) {
        // Other kinds are refused before get runs, so the plug-in sees an error and not the zeros
        // that derivativeAt and integral return for them.
        if (!IsDoubleKind(param.kind())) return kOfxStatErrValue;
        // time has no effect here, because writeOut uses it for strings only.
        writeOut(param, get(param), time, ap);
        return kOfxStatOK;
    });
}

// A change by the plug-in, with the instance's checks and records around it.
template <class Change>
OfxStatus pluginChange(Param& param, Change change) {
    Instance* instance = instanceOf(param);
    // Has to run before the change, because a refusal must leave the parameter untouched.
    // afterPluginChange is skipped when the change itself fails.
    const OfxStatus allowed = instance->beforePluginChange(param);
    if (allowed != kOfxStatOK) return allowed;
    const OfxStatus status = change();
    if (status == kOfxStatOK) instance->afterPluginChange(param);
    return status;
}

OfxStatus paramDefine(OfxParamSetHandle setHandle, const char* type, const char* name,
                      OfxPropertySetHandle* props) {
    return Guarded([&] {
        ParamSet* set = ParamSet::fromHandle(setHandle);
        // Parameters are defined on descriptors; an instance gets its own through
        // ParamSet::instantiate.
        if (!set || set->owner()->kind() == EffectKind::Instance) return kOfxStatErrBadHandle;
        if (!type || !name || !*name) return kOfxStatErrValue;
        ParamKind kind;
        if (!ParamKindFromType(type, &kind))
            return isKnownUnsupported(type) ? kOfxStatErrUnsupported : kOfxStatErrUnknown;
        Param* param = nullptr;
        const OfxStatus status = set->define(kind, name, &param);
        // param is still null when the name is taken, so the status must be tested first.
        if (status == kOfxStatOK && props) *props = param->props().handle();
        return status;
    });
}

OfxStatus paramGetHandle(OfxParamSetHandle setHandle, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
    return Guarded([&] {
        ParamSet* set = ParamSet::fromHandle(setHandle);
        if (!set) return kOfxStatErrBadHandle;
        // A null name is treated like one that is not found. Either out-pointer may be null when
        // the plug-in wants only the other.
        Param* p = name ? set->find(name) : nullptr;
        if (!p) return kOfxStatErrUnknown;
        if (param) *param = p->handle();
        if (props) *props = p->props().handle();
        return kOfxStatOK;
    });
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle setHandle, OfxPropertySetHandle* props) {
    return Guarded([&] {
        ParamSet* set = ParamSet::fromHandle(setHandle);
        if (!set || !props) return kOfxStatErrBadHandle;
        *props = set->owner()->props().handle();
        return kOfxStatOK;
    });
}

OfxStatus paramGetPropertySet(OfxParamHandle handle, OfxPropertySetHandle* props) {
    return Guarded([&] {
        Param* param = Param::fromHandle(handle);
        if (!param || !props) return kOfxStatErrBadHandle;
        *props = param->props().handle();
        return kOfxStatOK;
    });
}

OfxStatus getValueAt(OfxParamHandle handle, bool now, double time, va_list ap) {
    return withValued(handle, [&](Param& param) {
        // The current time is fetched only after the handle is checked, because it comes from the
        // instance. The one result serves both numbers and text, so they cannot refer to different
        // times.
        const double at = now ? instanceOf(param)->currentTime() : time;
        writeOut(param, param.valueAt(at), at, ap);
        return kOfxStatOK;
    });
}

OfxStatus paramGetValue(OfxParamHandle handle, ...) {
    va_list ap;
    va_start(ap, handle);
    const OfxStatus status = getValueAt(handle, true, 0.0, ap);
    // The callee may have consumed ap, so nothing but va_end may be done with it here.
    va_end(ap);
    return status;
}

OfxStatus paramGetValueAtTime(OfxParamHandle handle, OfxTime time, ...) {
    va_list ap;
    va_start(ap, time);
    const OfxStatus status = getValueAt(handle, false, time, ap);
    va_end(ap);
    return status;
}

OfxStatus paramGetDerivative(OfxParamHandle handle, OfxTime time, ...) {
    va_list ap;
    va_start(ap, time);
    const OfxStatus status =
        writeDoubleOut(handle, time, ap, [&](const Param& param) { return param.derivativeAt(time); });
    va_end(ap);
    return status;
}

OfxStatus paramGetIntegral(OfxParamHandle handle, OfxTime time1, OfxTime time2, ...) {
    va_list ap;
    va_start(ap, time2);
    const OfxStatus status =
        writeDoubleOut(handle, time1, ap, [&](const Param& param) { return param.integral(time1, time2); });
    va_end(ap);
    return status;
}

OfxStatus setValueAt(OfxParamHandle handle, bool now, double time, va_list ap) {
    return withValued(handle, [&](Param& param) {
        ParamValue value = readIn(param, ap);
        // Checked ahead of pluginChange, so a refused value never reaches the instance's hooks.
        if (param.normalise(&value) != kOfxStatOK) return kOfxStatErrValue;
        return pluginChange(param, [&] {
            // Setting the value now creates no first key: it replaces the constant, or writes a
            // key at the current time if keys exist. Setting it at a time always asks for a key
            // and fails if the parameter does not animate.
            if (now) {
                param.setValue(value, instanceOf(param)->currentTime());
                return kOfxStatOK;
            }
            return param.setKey(time, value) ? kOfxStatOK : kOfxStatFailed;
        });
    });
}

OfxStatus paramSetValue(OfxParamHandle handle, ...) {
    va_list ap;
    va_start(ap, handle);
    const OfxStatus status = setValueAt(handle, true, 0.0, ap);
    va_end(ap);
    return status;
}

OfxStatus paramSetValueAtTime(OfxParamHandle handle, OfxTime time, ...) {
    va_list ap;
    va_start(ap, time);
    const OfxStatus status = setValueAt(handle, false, time, ap);
    va_end(ap);
    return status;
}

OfxStatus paramGetNumKeys(OfxParamHandle handle, unsigned int* count) {
    return withValued(handle, [&](Param& param) {
        if (!count) return kOfxStatErrValue;
        *count = param.numKeys();
        return kOfxStatOK;
    });
}

OfxStatus paramGetKeyTime(OfxParamHandle handle, unsigned int nth, OfxTime* time) {
    return withValued(handle, [&](Param& param) {
        if (!time) return kOfxStatErrValue;
        // With three keys nth may be 0 to 2; 3 gives kOfxStatErrBadIndex and leaves time
        // unwritten.
        return param.keyTime(nth, time) ? kOfxStatOK : kOfxStatErrBadIndex;
    });
}

OfxStatus paramGetKeyIndex(OfxParamHandle handle, OfxTime time, int direction, int* index) {
    return withValued(handle, [&](Param& param) {
        if (!index) return kOfxStatErrValue;
        // Finding no key in that direction is reported as kOfxStatFailed, and index keeps its old
        // content.
        return param.keyIndex(time, direction, index) ? kOfxStatOK : kOfxStatFailed;
    });
}

OfxStatus paramDeleteKey(OfxParamHandle handle, OfxTime time) {
    return withValued(handle, [&](Param& param) {
        return pluginChange(param, [&] { return param.deleteKey(time) ? kOfxStatOK : kOfxStatErrBadIndex; });
    });
}

OfxStatus paramDeleteAllKeys(OfxParamHandle handle) {
    return withValued(handle, [&](Param& param) {
        return pluginChange(param, [&] {
            // The value at the current time becomes the constant, so what the plug-in reads at
            // that time stays the same.
            param.deleteAllKeys(instanceOf(param)->currentTime());
            return kOfxStatOK;
        });
    });
}

// Copies value and keys, the keys shifted by offset and, with a range, only those inside it.
OfxStatus paramCopy(OfxParamHandle toHandle, OfxParamHandle fromHandle, OfxTime offset,
                    const OfxRangeD* range) {
    return Guarded([&] {
        Param *to, *from;
        OfxStatus valid = valued(toHandle, &to);
        if (valid == kOfxStatOK) valid = valued(fromHandle, &from);
        if (valid != kOfxStatOK) return valid;
        // Values are copied unconverted, so both sides must have the same component count and
        // meaning.
        if (to->kind() != from->kind()) return kOfxStatErrValue;
        // The source's lock is released again once this snapshot is taken, so copying a parameter
        // onto itself does not deadlock.
        const ParamState source = from->state();
        ParamState copy;
        copy.value = source.value;
        // The range applies to the source times, before the shift, and includes both ends. With
        // keys at 5, 12 and 20, a range of 10 to 20 and an offset of 5, the copy has keys at 17
        // and 25.
        for (const auto& key : source.keys)
            if (!range || (key.first >= range->min && key.first <= range->max))
                copy.keys.emplace(key.first + offset, key.second);
        return pluginChange(*to, [&] {
            // Replaces the target's value and keys as a whole; its earlier keys are not merged in.
            to->restore(copy);
            return kOfxStatOK;
        });
    });
}

OfxStatus paramEditBegin(OfxParamSetHandle setHandle, const char* name) {
    return Guarded([&] {
        ParamSet* set = ParamSet::fromHandle(setHandle);
        // Edits belong to an instance, so the set of an effect without one is refused.
        if (!set || !set->owner()->instance) return kOfxStatErrBadHandle;
        return set->owner()->instance->editBegin(name ? name : "");
    });
}

OfxStatus paramEditEnd(OfxParamSetHandle setHandle) {
    return Guarded([&] {
        ParamSet* set = ParamSet::fromHandle(setHandle);
        if (!set || !set->owner()->instance) return kOfxStatErrBadHandle;
        return set->owner()->instance->editEnd();
    });
}

// The initialisers are positional: their order must match the members of OfxParameterSuiteV1, or
// the plug-in would call the wrong function.
const OfxParameterSuiteV1 kSuite = {
    paramDefine,         paramGetHandle,     paramSetGetPropertySet, paramGetPropertySet, paramGetValue,
    paramGetValueAtTime, paramGetDerivative, paramGetIntegral,       paramSetValue,       paramSetValueAtTime,
    paramGetNumKeys,     paramGetKeyTime,    paramGetKeyIndex,       paramDeleteKey,      paramDeleteAllKeys,
    paramCopy,           paramEditBegin,     paramEditEnd,
};

}  // namespace

// The table has static storage, so the pointer stays valid while the host code is loaded.
const void* ParameterSuiteV1() { return &kSuite; }

}  // namespace ofxhost
