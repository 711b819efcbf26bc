#pragma once

#include "enrichment/ProcessArguments.h"
#include "enrichment/ProjectFiles.h"

#include <string>

namespace berthline {

// The framework that serves a process (the table of frameworkRules()), or ""
// when none is recognised. Reads the script a runtime runs and the project's
// files (a few, each bounded in size); runs nothing and never fails.
std::string detectFramework(const ProcessArguments& args, const ProjectPlaces& places);

} // namespace berthline
