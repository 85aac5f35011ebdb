#pragma once
// The marker of a running instance.
#include <memory>
#include <string>

namespace platform {

class InstanceMarker {
public:
    virtual ~InstanceMarker() = default;
};

// Creates the marker named `name`; nullptr when another process holds it
// already. The marker lasts as long as the returned object.
std::unique_ptr<InstanceMarker> CreateInstanceMarker(const std::string& name);

} // namespace platform
