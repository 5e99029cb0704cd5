#pragma once
// Host parameters from a list of ParamSpecs: defined on a page at describe time, and groups shown or
// hidden on a live instance. Host refusals raise the support layer's exceptions (std::bad_alloc when
// the host is out of memory); the caller's action then fails. Main thread only.

#include <string>
#include <vector>

#include "Plugins/OpenFX/Adapter/ParamSpec.h"

namespace OFX {
class ImageEffect;
class ImageEffectDescriptor;
class PageParamDescriptor;
}  // namespace OFX

namespace OfxAdapter {

// Defines one host parameter per spec, in list order, and appends each to the page. A parent group
// must come earlier in the list; a parent not yet defined is ignored (the parameter goes on the page).
void describeParams(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor& page,
                    const std::vector<ParamSpec>& specs);

// Sets "OfxParamPropSecret" on the named group, on every group nested in it (nested groups follow their
// parent in the list) and on every parameter whose parent is one of those groups. Parameters the
// instance does not have are skipped; an unknown group changes nothing.
void setGroupSecret(OFX::ImageEffect& effect, const std::vector<ParamSpec>& specs, const std::string& group,
                    bool secret);

}  // namespace OfxAdapter
