#pragma once

#include <span>
#include <string_view>

namespace berthline {

// What a framework rule looks at.
enum class FrameworkClue {
    // The command's name: the script a runtime runs (its package under
    // node_modules, or its file name without extension), else the program.
    // "name arg" also wants a later argument that begins with arg.
    Command,
    // The module of `python -m <module>`.
    Module,
    // A module the script imports (Python import/from, JavaScript
    // require/import).
    Import,
    // A package listed in the project's package.json.
    Dependency,
    // A file in the project's folder, holding `needle` when one is given.
    ProjectFile,
    // The runtime itself, when nothing else named the framework.
    Runtime,
};

// One line of the table. Command and Module rules name the framework
// outright. Import, Dependency and ProjectFile rules refine: `over` names the
// framework found so far that they replace, or, when nothing was found, the
// runtime ("node", "python", "ruby", "beam.smp", ...) they apply to; "*"
// stands for any program that is no known runtime.
struct FrameworkRule {
    FrameworkClue clue;
    std::string_view match;
    std::string_view framework;
    std::string_view over = {};
    std::string_view needle = {};
};

// Every rule, in the order they are tried; the first that applies wins.
std::span<const FrameworkRule> frameworkRules();

} // namespace berthline
