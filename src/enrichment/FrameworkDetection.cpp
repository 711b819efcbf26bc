/*
 * Names the framework behind a process from its command line, then from its project's files.
 * detectFramework() turns the arguments into candidates, each a name with its arguments, and tries
 * them in order against the Command rules, then tries a python module against the Module rules.
 * Another pass over the same table refines that answer, or finds a first one, through the script's
 * imports, the manifest's dependencies and the project's files. The runtime's own name is the last
 * resort. The first matching rule ends a pass, so the order of the table matters.
 */
#include "enrichment/FrameworkDetection.h"

#include "enrichment/FrameworkRules.h"
#include "scanning/TextParsing.h"

#include <algorithm>
#include <array>
#include <span>

namespace berthline {

namespace {

// Runtimes whose own name says little: what they run tells the framework.
constexpr std::array<std::string_view, 6> kRuntimes = {"node", "python", "ruby",
                                                       "php",  "bun",    "deno"};
// Tools that run one of the package.json's scripts.
constexpr std::array<std::string_view, 4> kPackageRunners = {"npm", "pnpm", "yarn", "bun"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string_view baseName(std::string_view path) {
    // Trailing slashes go first, so "/a/b/" gives "b". A lone "/" is left by this loop and comes
    // out as an empty name.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// python3.12 -> python, php8.2 -> php, nodejs -> node.
std::string runtimeName(std::string_view program) {
    std::string name(program);
    while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.')) {
        name.pop_back();
    }
    // Compared after the digits are gone, so "nodejs18" becomes "node" as well.
    if (name == "nodejs") {
        name = "node";
    }
    return name;
}

std::string_view withoutExtension(std::string_view name) {
    for (std::string_view ext : {".js", ".mjs", ".cjs", ".ts", ".mts", ".py", ".rb", ".php"}) {
        // The name must be longer than the extension, so a file called just ".py" keeps its name.
        // One extension at most is removed: "vite.config.ts" gives "vite.config".
        if (name.size() > ext.size() && name.ends_with(ext)) {
            return name.substr(0, name.size() - ext.size());
        }
    }
    return name;
}

// What a Command rule is matched against: a name and the arguments after it.
struct Candidate {
    // Compared whole with the first word of a rule, so "vitest" does not pass for "vite".
    std::string name;
    std::vector<std::string> args;
};

// Names a script goes by: the package under node_modules that holds it
// (node_modules/vite/bin/vite.js is vite's), then its file name without
// extension. "npm:vite" (Deno) is vite.
void addScriptNames(std::string_view script, const std::vector<std::string>& args,
                    std::vector<Candidate>& out) {
    if (script.starts_with("npm:")) {
        script.remove_prefix(4);
        const std::size_t at = script.find('@', 1);
        out.push_back({std::string(script.substr(0, at)), args});
        return;
    }
    constexpr std::string_view marker = "node_modules/";
    // The last marker counts, so nested folders give the innermost package:
    // "node_modules/a/node_modules/b/cli.js" belongs to b. The check below wants it at the start
    // of a path component, which rules out a folder such as "old_node_modules/".
    const std::size_t found = script.rfind(marker);
    if (found != std::string_view::npos && (found == 0 || script[found - 1] == '/')) {
        std::string_view rest = script.substr(found + marker.size());
        std::size_t end = rest.find('/');
        // A scoped package spans two components, so the cut moves to the second slash:
        // "@scope/tool/bin/x.js" gives "@scope/tool".
        if (!rest.empty() && rest.front() == '@' && end != std::string_view::npos) {
            end = rest.find('/', end + 1);
        }
        const std::string_view package = rest.substr(0, end);
        // .bin holds the programs of many packages and names none of them; the file name added
        // below serves instead. With no slash after the name there is no file inside a package, so
        // nothing is added here either.
        if (package != ".bin" && end != std::string_view::npos) {
            out.push_back({std::string(package), args});
        }
    }
    // Added after the package's name, so that name is tried first.
    out.push_back({std::string(withoutExtension(baseName(script))), args});
}

// Where the runtime's script or module sits among `args` (after the
// interpreter's own options).
struct RuntimeTarget {
    // An index rather than a copy, so the caller can also take the arguments after it. At most one
    // of the two fields is set; inline code sets neither.
    std::optional<std::size_t> script;
    std::optional<std::string> module;
};

// Walks from the argument after the program to the first one that is not an option, which is the
// script. An option known to take a value has to skip it, or the value would pass for the script:
// in "node -r dotenv/config app.js", index 1 takes index 2 with it and the script is index 3.
RuntimeTarget findTarget(std::string_view runtime, const ProcessArguments& args) {
    // Options that take the next argument as their value.
    static constexpr std::array<std::string_view, 11> kNodeValued = {
        "-r",           "--require", "--import",   "--loader",       "--experimental-loader", "-C",
        "--conditions", "--title",   "--env-file", "--inspect-port", "--input-type"};
    static constexpr std::array<std::string_view, 3> kPythonValued = {"-W", "-X",
                                                                      "--check-hash-based-pycs"};
    static constexpr std::array<std::string_view, 5> kRubyValued = {"-I", "-r", "-C", "-E", "-x"};
    static constexpr std::array<std::string_view, 6> kPhpValued = {"-S", "-t", "-c",
                                                                   "-d", "-z", "-n"};
    RuntimeTarget target;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Whatever follows "--" is the script, even if it starts with a dash. A "--" at the very
        // end leaves no target.
        if (arg == "--") {
            if (i + 1 < args.size()) {
                target.script = i + 1;
            }
            return target;
        }
        // Passed over so that "bun run server.ts" gives server.ts and not run.
        if (runtime == "bun" && (arg == "run" || arg == "x" || arg == "exec")) {
            continue;
        }
        // Only index 1 can be the subcommand: in "deno run serve", the script is serve.
        if (runtime == "deno" && i == 1 && !arg.starts_with("-")) {
            continue; // the subcommand: run, serve, task
        }
        if (arg.empty() || arg.front() != '-' || arg == "-") {
            // A lone "-" stands for standard input, so the walk ends without a script.
            if (arg != "-") {
                target.script = i;
            }
            return target;
        }
        if (runtime == "python") {
            if (arg == "-c") {
                return target;
            }
            // Takes both spellings, "-mflask" and "-m flask". Arguments after the module are its
            // own, so the walk ends here.
            if (arg.starts_with("-m")) {
                if (arg.size() > 2) {
                    target.module = std::string(arg.substr(2));
                } else if (i + 1 < args.size()) {
                    target.module = args[i + 1];
                }
                return target;
            }
            if (contains(kPythonValued, arg)) {
                // Steps onto the value; the loop's own increment then steps past it.
                ++i;
            }
        } else if (runtime == "node" || runtime == "bun") {
            // The program is given inline, so a later argument is its input and not a script.
            if (arg == "-e" || arg == "--eval" || arg == "-p" || arg == "--print") {
                return target;
            }
            if (contains(kNodeValued, arg)) {
                ++i;
            }
        } else if (runtime == "ruby") {
            if (arg == "-e") {
                return target;
            }
            if (contains(kRubyValued, arg)) {
                ++i;
            }
        } else if (runtime == "php") {
            if (arg == "-r") {
                return target;
            }
            // -f names the script outright, so the next argument is taken whatever it looks like.
            if (arg == "-f" && i + 1 < args.size()) {
                target.script = i + 1;
                return target;
            }
            // -S takes an address: "php -S localhost:8000 router.php" gives index 3, not the
            // address.
            if (contains(kPhpValued, arg)) {
                ++i;
            }
        }
    }
    // Only options were left, as in "php -S localhost:8000", so neither field is set.
    return target;
}

bool isIdentifierChar(char c) {
    // Plain ASCII ranges, so the locale plays no part. Bytes of other letters end a word.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// `text` holds `word` not followed by more of an identifier.
bool containsWord(std::string_view text, std::string_view word) {
    // Goes on after a refused hit, since an early one may belong to a longer name: for "import
    // flask", the text "import flask_cors" is refused at the underscore, and a later "import
    // flask" still counts. A dot ends the word, so "from flask.views" matches "from flask".
    for (std::size_t at = text.find(word); at != std::string_view::npos;
         at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if (end == text.size() || !isIdentifierChar(text[end])) {
            return true;
        }
    }
    return false;
}

bool importsModule(std::string_view source, std::string_view module, std::string_view runtime) {
    const std::string name(module);
    if (runtime == "python") {
        return containsWord(source, "import " + name) || containsWord(source, "from " + name);
    }
    // The quotes are part of the text searched for, so "express" is not found in
    // require("express-session").
    for (const char quote : {'\'', '"', '`'}) {
        const std::string quoted = quote + name + quote;
        if (source.find("require(" + quoted + ")") != std::string_view::npos ||
            source.find("from " + quoted) != std::string_view::npos ||
            source.find("import(" + quoted + ")") != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The program's name and arguments. A process that renamed itself ("puma
// 6.4.2 (tcp://...)", "next-server (v14.2.3)", "npm run dev") leaves one
// argument with blanks in it: its words are taken for the arguments.
ProcessArguments normalised(const ProcessArguments& args) {
    // A single argument that starts with a slash is kept whole, since it may be a path with blanks
    // in it, such as "/opt/my app/server".
    if (args.size() == 1 && args[0].find(' ') != std::string::npos && args[0].front() != '/') {
        ProcessArguments words;
        for (std::string_view word : splitNonEmpty(args[0], ' ')) {
            words.emplace_back(word);
        }
        // An argument of blanks alone may leave no words, and front() needs one. The empty result
        // makes detectFramework() return an empty name.
        if (!words.empty()) {
            std::string& first = words.front();
            if (first.size() > 1 && first.back() == ':') {
                first.pop_back(); // "gunicorn: master [app]"
            }
        }
        return words;
    }
    return args;
}

// The words of a package script's command, past variable settings and
// cross-env: "cross-env PORT=3000 next dev" gives next, dev.
std::optional<Candidate> packageScriptCommand(const std::string& command) {
    std::vector<std::string> words;
    for (std::string_view word : splitNonEmpty(command, ' ')) {
        words.emplace_back(word);
    }
    std::size_t i = 0;
    // Any leading word with an equals sign counts as a setting. The loop stops at the first other
    // word, so in "PORT=3000 vite --port=4000" the last word stays an argument of vite.
    while (i < words.size() && (words[i] == "cross-env" || words[i] == "env" ||
                                words[i].find('=') != std::string::npos)) {
        ++i;
    }
    if (i >= words.size()) {
        return std::nullopt;
    }
    // The command goes by its file name: "node_modules/.bin/vite --host" gives vite with --host.
    return Candidate{
        std::string(withoutExtension(baseName(words[i]))),
        std::vector<std::string>(words.begin() + static_cast<long>(i) + 1, words.end())};
}

// `npm run dev`, `yarn dev`, `pnpm start`, `bun run dev`: the named script's
// command, from package.json.
std::optional<Candidate> packageScript(const Candidate& runner, ProjectFiles& project) {
    if (!contains(kPackageRunners, runner.name)) {
        return std::nullopt;
    }
    std::optional<std::string> name;
    for (const std::string& arg : runner.args) {
        // "npm run --silent dev" passes over run and --silent and gives dev; "yarn dev" gives dev
        // at once.
        if (arg.starts_with("-") || arg == "run" || arg == "run-script") {
            continue;
        }
        name = arg;
        break;
    }
    // The manifest is not asked for without a script name. Null then covers both cases, no name
    // and no manifest.
    const PackageManifest* manifest = name ? project.manifest() : nullptr;
    if (!manifest) {
        return std::nullopt;
    }
    const auto it = manifest->scripts.find(*name);
    return it == manifest->scripts.end() ? std::nullopt : packageScriptCommand(it->second);
}

// A rule's match is a name, or a name, a blank and the start of an argument. For "php -S", the
// name must equal php and some argument must begin with -S, wherever it stands.
bool matchesCommand(const FrameworkRule& rule, const Candidate& candidate) {
    const std::string_view match = rule.match;
    const std::size_t blank = match.find(' ');
    if (match.substr(0, blank) != candidate.name) {
        return false;
    }
    if (blank == std::string_view::npos) {
        return true;
    }
    const std::string_view argPrefix = match.substr(blank + 1);
    return std::any_of(candidate.args.begin(), candidate.args.end(),
                       [&](const std::string& arg) { return arg.starts_with(argPrefix); });
}

} // namespace

// Returns an empty string when no rule applies. The steps run from the most telling clue to the
// least, and the project's files are consulted through one ProjectFiles object throughout.
std::string detectFramework(const ProcessArguments& rawArgs, const ProjectPlaces& places) {
    const ProcessArguments args = normalised(rawArgs);
    if (args.empty()) {
        return {};
    }
    const std::string program(baseName(args[0]));
    const std::string runtime = runtimeName(program);
    const bool isRuntime = contains(kRuntimes, runtime);
    ProjectFiles project(places);

    std::vector<Candidate> candidates;
    std::optional<std::string> scriptPath;
    std::optional<std::string> module;
    if (isRuntime) {
        const RuntimeTarget target = findTarget(runtime, args);
        module = target.module;
        if (target.script) {
            scriptPath = args[*target.script];
            // The script's names go in ahead of the runtime's, so "node
            // node_modules/vite/bin/vite.js" is tried as vite before node. They carry only the
            // arguments after the script.
            addScriptNames(*scriptPath,
                           std::vector<std::string>(
                               args.begin() + static_cast<long>(*target.script) + 1, args.end()),
                           candidates);
        }
    }
    // A runtime by its plain name: php8.2 -S is php -S.
    candidates.push_back(
        {isRuntime ? runtime : program, std::vector<std::string>(args.begin() + 1, args.end())});
    // A package runner (npm run dev, yarn dev, bun run dev): the script's command.
    const std::size_t direct = candidates.size();
    // The bound is taken before the list grows, so a command found in package.json is not looked
    // up there again. A script that runs itself therefore cannot loop.
    for (std::size_t i = 0; i < direct; ++i) {
        if (auto script = packageScript(candidates[i], project)) {
            candidates.push_back(std::move(*script));
            break;
        }
    }

    const std::span<const FrameworkRule> rules = frameworkRules();
    std::string framework;
    // Candidates form the outer loop, so an earlier candidate wins over a later one whatever the
    // order of the rules.
    for (const Candidate& candidate : candidates) {
        for (const FrameworkRule& rule : rules) {
            if (rule.clue == FrameworkClue::Command && matchesCommand(rule, candidate)) {
                framework = rule.framework;
                break;
            }
        }
        if (!framework.empty()) {
            break;
        }
    }
    // Reached for commands such as "python -m flask run", when no Command rule has matched.
    if (framework.empty() && module) {
        for (const FrameworkRule& rule : rules) {
            if (rule.clue == FrameworkClue::Module && rule.match == *module) {
                framework = rule.framework;
                break;
            }
        }
    }

    // Refinements: what the script imports, the project's packages and files.
    std::optional<std::string> source;
    // Records the attempt and not its success, so an unreadable script is not tried again for each
    // Import rule.
    bool sourceRead = false;
    for (const FrameworkRule& rule : rules) {
        // Once a framework is known, only the rules that refine it apply. Without one, the rules
        // for this runtime apply, and "*" stands only for programs that are not runtimes. The loop
        // ends at the first hit, so a refinement is not refined in turn.
        const bool applies = framework.empty()
                                 ? (rule.over == runtime || (rule.over == "*" && !isRuntime))
                                 : rule.over == framework;
        if (!applies) {
            continue;
        }
        bool found = false;
        switch (rule.clue) {
        case FrameworkClue::Import:
            if (scriptPath && !sourceRead) {
                sourceRead = true;
                std::string path = *scriptPath;
                if (path.front() != '/' && places.workingDirectory) {
                    path = *places.workingDirectory + "/" + path;
                }
                // With no known working directory, a relative path stays relative and is not read:
                // it would be resolved against this program's own directory, not the listening
                // process's.
                if (path.front() == '/') {
                    source = readProjectFile(path);
                }
            }
            found = source && importsModule(*source, rule.match, runtime);
            break;
        case FrameworkClue::Dependency:
            if (const PackageManifest* manifest = project.manifest()) {
                found = manifest->dependencies.count(std::string(rule.match)) != 0;
            }
            break;
        case FrameworkClue::ProjectFile:
            found = project.hasFile(rule.match, rule.needle);
            break;
        // Command, Module and Runtime rules are matched in passes of their own and find nothing
        // here.
        default:
            break;
        }
        if (found) {
            framework = rule.framework;
            break;
        }
    }

    // Comes last because a runtime's name would otherwise hide what the imports and packages can
    // tell. It is compared without its version, so python3.12 counts as python.
    if (framework.empty()) {
        for (const FrameworkRule& rule : rules) {
            if (rule.clue == FrameworkClue::Runtime && rule.match == runtime) {
                framework = rule.framework;
                break;
            }
        }
    }
    return framework;
}

} // namespace berthline
