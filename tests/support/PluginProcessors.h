// The plug-in's processor count at a value while it lives, restored however
// the test ends (an ASSERT returns early):
//
//   vevido::test::PluginProcessors Processors(3);
#pragma once

#include <cstdint>

#include "plugin/Entry.h"

namespace vevido {
namespace test {

struct PluginProcessors {
    const std::int32_t Before = plugin::processorCount;
    explicit PluginProcessors(std::int32_t Count) { plugin::processorCount = Count; }
    ~PluginProcessors() { plugin::processorCount = Before; }
    PluginProcessors(const PluginProcessors&) = delete;
    PluginProcessors& operator=(const PluginProcessors&) = delete;
};

} // namespace test
} // namespace vevido
