/*
 * Checks how a process's command line, together with the files in its project folder, is turned
 * into a framework name, where an empty name means nothing was recognised. One shared case list
 * drives two tests: the first lays out each case's files in a temporary folder and calls
 * detectFramework, the second holds the list against the rule table, so that a new framework needs
 * a case or a listed exemption. The remaining tests cover project files that are too big or of the
 * wrong kind, and the two helpers that read a process's arguments from proc and join them into
 * bounded UTF-8 text. Tests that need files build their own folder, so they can run in any order.
 */
#include "enrichment/FrameworkDetection.h"
#include "enrichment/FrameworkRules.h"
#include "enrichment/PackageManifest.h"

#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace berthline;

namespace {

namespace fs = std::filesystem;

// One command line with its project and the name it must yield. The members are filled by
// position, so a new one belongs at the end with a default, as subfolder has; put elsewhere it
// would shift the values of the existing cases.
struct DetectionCase {
    // A process that rewrote its title has a single element with spaces in it, such as "npm run
    // dev", while an ordinary one has an element per argument.
    std::vector<std::string> args;            // "{p}" is the project folder
    std::map<std::string, std::string> files; // relative to the project folder
    // Empty where no framework may be named; such cases guard against guessing too eagerly.
    std::string expected;
    // When set, the process runs below the folder that holds the files: with "api", package.json
    // lies one level above the working directory and must still be found through the root.
    std::string subfolder = {}; // the working directory inside the project
};

// Set against the Gemfile with only sinatra: both run under a puma title, and the rails gem alone
// turns the answer from Puma into Rails.
const std::string kGemfileWithRails = "source 'https://rubygems.org'\ngem 'rails', '~> 7.1.3'\n";
// The two scripts lead to different tools, so the answer has to follow the script that was run:
// "dev" gives Vite, while "start" gives Next.js, even though vite is the only dependency listed.
// "start" also needs cross-env and the PORT=3000 assignment skipped before next is seen.
const std::string kViteManifest = R"({"name":"storefront","private":true,
  "scripts":{"dev":"vite","build":"vite build","start":"cross-env PORT=3000 next dev"},
  "devDependencies":{"vite":"^5.2.0"}})";

// Builds the list afresh on each call. Two tests use it, so a case added here is both run through
// detectFramework and counted as cover for its framework in the rule table.
std::vector<DetectionCase> detectionCases() {
    // Many cases work in pairs that differ in one detail. The uvicorn command alone is Uvicorn,
    // but FastAPI once requirements.txt lists fastapi; "from flask import Flask" is Flask, but
    // "import flask_login" is nothing; a config.toml with baseURL means Hugo, one with only a
    // [server] table does not. When a rule is loosened, the partner with the empty or more general
    // answer is the one that should catch it.
    return {
        // JavaScript tools, as npm scripts start them through node_modules/.bin.
        {{"node", "{p}/node_modules/.bin/vite"}, {}, "Vite"},
        {{"node", "{p}/node_modules/vite/bin/vite.js", "--port", "5173"}, {}, "Vite"},
        {{"/usr/bin/node", "--inspect", "-r", "dotenv/config", "{p}/node_modules/.bin/vite"},
         {},
         "Vite"},
        {{"node", "{p}/node_modules/.pnpm/vite@5.2.0/node_modules/vite/bin/vite.js"}, {}, "Vite"},
        {{"node", "{p}/node_modules/.bin/vite", "dev"},
         {{"package.json", R"({"devDependencies":{"@sveltejs/kit":"^2.0.0","vite":"^5"}})"}},
         "SvelteKit"},
        {{"node", "{p}/node_modules/.bin/vite", "dev"},
         {{"package.json", R"({"devDependencies":{"@remix-run/dev":"^2.8.0"}})"}},
         "Remix"},
        {{"next-server (v14.2.3)"}, {}, "Next.js"},
        {{"node", "{p}/node_modules/next/dist/server/lib/start-server.js"}, {}, "Next.js"},
        {{"node", "{p}/node_modules/.bin/nuxi", "dev"}, {}, "Nuxt"},
        {{"node", "{p}/node_modules/nuxi/dist/dev/index.mjs"}, {}, "Nuxt"},
        {{"node", "{p}/node_modules/.bin/astro", "dev"}, {}, "Astro"},
        {{"node", "{p}/node_modules/@remix-run/dev/dist/cli.js", "dev"}, {}, "Remix"},
        {{"node", "{p}/node_modules/.bin/ng", "serve"}, {}, "Angular"},
        {{"node", "{p}/node_modules/@angular/cli/bin/ng.js", "serve"}, {}, "Angular"},
        {{"node", "{p}/node_modules/.bin/webpack", "serve", "--mode", "development"},
         {},
         "webpack-dev-server"},
        {{"webpack"}, {}, "webpack-dev-server"}, // what `webpack serve` calls itself
        {{"node", "{p}/node_modules/webpack-dev-server/bin/webpack-dev-server.js"},
         {},
         "webpack-dev-server"},
        {{"node", "{p}/node_modules/.bin/storybook", "dev", "-p", "6006"}, {}, "Storybook"},
        {{"node", "{p}/node_modules/.bin/parcel", "index.html"}, {}, "Parcel"},
        {{"node", "{p}/node_modules/react-scripts/scripts/start.js"}, {}, "Create React App"},
        // A plain script: its package's dependencies, or what it requires.
        {{"node", "server.js"},
         {{"package.json", R"({"dependencies":{"express":"^4.19.2"}})"}, {"server.js", ""}},
         "Express"},
        {{"node", "src/index.js"},
         {{"package.json", R"({"dependencies":{"express":"^4.19.2"}})"}},
         "Express",
         "api"},
        {{"node", "server.js"},
         {{"server.js", "const express = require('express');\n"}},
         "Express"},
        {{"node", "server.js"}, {{"server.js", "require('http').createServer()\n"}}, ""},
        {{"node", "server.js"},
         {{"package.json", R"({"dependencies":{"express":"^4.19.2",})"}},
         ""}, // a trailing comma: the manifest says nothing
        {{"node", "-e", "require('http').createServer().listen(3000)"}, {}, ""},
        // Package runners that listen themselves.
        {{"npm run dev"}, {{"package.json", kViteManifest}}, "Vite"},
        {{"node", "/usr/lib/node_modules/npm/bin/npm-cli.js", "start"},
         {{"package.json", kViteManifest}},
         "Next.js"},
        {{"bun", "run", "dev"}, {{"package.json", kViteManifest}}, "Vite"},
        {{"npm run dev"}, {}, ""},
        // Python.
        {{"/usr/bin/python3", "manage.py", "runserver"}, {}, "Django"},
        {{"python3", "-m", "django", "runserver", "127.0.0.1:8000"}, {}, "Django"},
        {{"/usr/bin/python3", "serve.py"}, {{"manage.py", "#!/usr/bin/env python\n"}}, "Django"},
        {{"python3", "-m", "flask", "run"}, {}, "Flask"},
        {{"/usr/bin/python3", "/usr/bin/flask", "--app", "hello", "run", "--port", "5000"},
         {},
         "Flask"},
        {{"python3", "app.py"},
         {{"app.py", "from flask import Flask\napp = Flask(__name__)\n"}},
         "Flask"},
        {{"python3", "app.py"}, {{"app.py", "import flask_login\n"}}, ""},
        {{"python3", "app.py"}, {{"app.py", "from fastapi import FastAPI\n"}}, "FastAPI"},
        {{"/srv/api/.venv/bin/python3", "/srv/api/.venv/bin/uvicorn", "main:app", "--reload"},
         {},
         "Uvicorn"},
        {{"/srv/api/.venv/bin/python3", "/srv/api/.venv/bin/uvicorn", "main:app"},
         {{"requirements.txt", "fastapi==0.110.0\nuvicorn[standard]\n"}},
         "FastAPI"},
        {{"/usr/bin/python3", "/usr/local/bin/fastapi", "dev", "main.py"}, {}, "FastAPI"},
        {{"gunicorn: master [app:app]"}, {}, "Gunicorn"},
        {{"/usr/bin/python3", "/usr/bin/gunicorn", "-b", "127.0.0.1:8000", "app:app"},
         {},
         "Gunicorn"},
        {{"/usr/bin/python3", "/usr/local/bin/streamlit", "run", "app.py"}, {}, "Streamlit"},
        {{"/usr/bin/python3", "/usr/bin/jupyter-lab"}, {}, "Jupyter"},
        {{"python3", "-m", "jupyterlab", "--no-browser"}, {}, "Jupyter"},
        {{"python3", "-m", "http.server", "8000"}, {}, "http.server"},
        {{"python3.11", "-u", "-X", "dev", "-m", "http.server"}, {}, "http.server"},
        {{"python3", "-mhttp.server"}, {}, "http.server"},
        {{"python3", "serve.py"}, {{"serve.py", "import http.server\n"}}, "http.server"},
        {{"python3", "-c", "import http.server"}, {}, ""},
        {{"python3", "server.py"}, {}, ""},
        // Ruby, PHP, Elixir, Hugo, Deno, Bun.
        {{"puma 6.4.2 (tcp://localhost:3000) [shop]"}, {{"Gemfile", kGemfileWithRails}}, "Rails"},
        {{"puma 6.4.2 (tcp://localhost:9292) [api]"}, {{"Gemfile", "gem 'sinatra'\n"}}, "Puma"},
        {{"ruby", "bin/rails", "server"}, {}, "Rails"},
        {{"ruby3.1", "/usr/bin/jekyll", "serve", "--livereload"}, {}, "Jekyll"},
        {{"php", "-S", "localhost:8000"}, {}, "PHP"},
        {{"php8.2", "-S", "127.0.0.1:8000", "-t", "public"}, {}, "PHP"},
        {{"php", "artisan", "queue:work"}, {}, ""},
        {{"/usr/lib/erlang/erts-13.1.5/bin/beam.smp", "--", "-root", "/usr/lib/erlang", "-progname",
          "erl", "--", "-home", "/home/ana", "--", "-noshell", "-s", "elixir", "start_cli", "-mode",
          "interactive", "-extra", "/usr/bin/mix", "phx.server"},
         {},
         "Phoenix"},
        {{"/usr/lib/erlang/erts-13.1.5/bin/beam.smp", "--", "-root", "/usr/lib/erlang"},
         {{"mix.exs", "defp deps do\n  [{:phoenix, \"~> 1.7.11\"}]\nend\n"}},
         "Phoenix"},
        {{"hugo", "server", "-D"}, {}, "Hugo"},
        {{"/snap/hugo/current/bin/hugo-extended", "server"},
         {{"hugo.toml", "title = 'x'\n"}},
         "Hugo"},
        {{"/usr/local/bin/site-server"}, {{"config.toml", "baseURL = 'https://x.org/'\n"}}, "Hugo"},
        {{"/usr/local/bin/site-server"}, {{"config.toml", "[server]\nport = 1\n"}}, ""},
        {{"deno", "run", "--allow-net", "main.ts"}, {}, "Deno"},
        {{"deno", "run", "-A", "npm:vite@5.2.0"}, {}, "Vite"},
        {{"bun", "--hot", "index.ts"}, {}, "Bun"},
        {{"bun", "run", "server.ts"},
         {{"package.json", R"({"dependencies":{"express":"^4"}})"}},
         "Express"},
        // Nothing to go by.
        {{"postgres", "-D", "/var/lib/postgresql/15/main"}, {}, ""},
        {{"/usr/bin/python3"}, {}, ""},
        {{"node"}, {}, ""},
    };
}

// Puts the real project folder in place of each "{p}", since the temporary path is known only at
// run time. With p as /tmp/t/case-0, "{p}/node_modules/.bin/vite" becomes
// /tmp/t/case-0/node_modules/.bin/vite.
std::vector<std::string> substituted(const std::vector<std::string>& args, const std::string& p) {
    std::vector<std::string> out;
    for (std::string arg : args) {
        // The search starts over from the front after each replacement, so p must not contain
        // "{p}" itself, or the loop would never end.
        for (std::size_t at = arg.find("{p}"); at != std::string::npos; at = arg.find("{p}")) {
            arg.replace(at, 3, p);
        }
        out.push_back(arg);
    }
    return out;
}

TEST(FrameworkDetection, NamesTheFrameworkOfRealCommandLines) {
    const test::TempDir dir;
    const auto cases = detectionCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const DetectionCase& c = cases[i];
        // A folder per case, named by its index, keeps a package.json or manage.py of one case
        // from deciding the answer of the next.
        const fs::path project = dir.makeDir("case-" + std::to_string(i));
        for (const auto& [name, content] : c.files) {
            dir.writeFile("case-" + std::to_string(i) + "/" + name, content);
        }
        ProjectPlaces places;
        places.root = project.string();
        // The same as the root unless the case asks for a subfolder, which has to be created first
        // because only the listed files have been written so far.
        places.workingDirectory =
            c.subfolder.empty()
                ? project.string()
                : dir.makeDir("case-" + std::to_string(i) + "/" + c.subfolder).string();
        const auto args = substituted(c.args, project.string());
        // The brackets show where arguments begin and end in a failure message: [npm run dev] is
        // one rewritten title, [bun][run][dev] is three arguments.
        std::string what;
        for (const auto& arg : args) {
            what += "[" + arg + "]";
        }
        EXPECT_EQ(detectFramework(args, places), c.expected) << what;
    }
}

// Compares names only and calls no detection: a framework counts as covered once some case expects
// it, and the test above proves that the case holds. A framework with several rules therefore
// passes with just one of them exercised.
TEST(FrameworkDetection, EveryFrameworkTheTableNamesIsReachable) {
    // A rule whose framework no case names is a line nobody has checked.
    std::set<std::string> named;
    for (const DetectionCase& c : detectionCases()) {
        named.insert(c.expected);
    }
    for (const FrameworkRule& rule : frameworkRules()) {
        const std::string framework(rule.framework);
        // A new framework in the table fails this test until it gets a case or is added to these
        // exemptions.
        if (framework == "Gatsby" || framework == "Vue CLI" || framework == "Eleventy" ||
            framework == "Docusaurus" || framework == "Hypercorn" || framework == "MkDocs" ||
            framework == "NestJS" || framework == "Fastify") {
            continue; // same shape as rules the cases cover
        }
        EXPECT_TRUE(named.count(framework)) << framework;
    }
}

TEST(FrameworkDetection, ProjectFilesAreBoundedAndNeverFailTheLookup) {
    const test::TempDir dir;
    const fs::path project = dir.makeDir("big");
    // A manifest past the limit is not parsed at all, even if it is valid.
    std::string manifest = R"({"dependencies":{"express":"^4"},"padding":")";
    // The padding alone is as long as the limit, so the text around it pushes the file over. The
    // express dependency comes first, so a reader that merely cut the file off and searched the
    // text would still find it.
    manifest += std::string(kMaxPackageManifestBytes, 'x');
    manifest += "\"}";
    dir.writeFile("big/package.json", manifest);
    const ProjectPlaces places{project.string(), project.string()};
    // The same command with a small manifest naming express yields Express in the case list, so
    // the size is what makes the difference here.
    EXPECT_EQ(detectFramework({"node", "server.js"}, places), "");

    // A package.json that is a folder, a FIFO script, a missing folder: unknown.
    dir.makeDir("odd/package.json");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a plain open of app.py would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir.path() / "odd/app.py").c_str(), 0600), 0);
    // No working directory is known here, which detection has to accept as well.
    const ProjectPlaces odd{(dir.path() / "odd").string(), std::nullopt};
    EXPECT_EQ(detectFramework({"node", "server.js"}, odd), "");
    EXPECT_EQ(detectFramework({"python3", "app.py"}, odd), "");
    EXPECT_EQ(detectFramework({"python3", "app.py"}, {"/nonexistent/x", "/nonexistent"}), "");
}

TEST(FrameworkDetection, CommandLineOfARealProcess) {
    const test::TempDir dir;
    // Sleeps far longer than the polling below can take, so the child does not exit by itself
    // before its arguments are read.
    const std::string script = "import time; time.sleep(30)";
    auto child =
        test::TestProcess::start({"/usr/bin/python3", "-c", script, "caf\xC3\xA9 arg"}, dir.path());
    ASSERT_TRUE(child.valid());
    // The spawn may return while exec is still setting the arguments up.
    std::optional<ProcessArguments> args;
    // Tries up to 500 times with 10 ms between, about five seconds, and stops at the first answer.
    for (int attempt = 0; attempt < 500 && !args; ++attempt) {
        args = readProcessArguments(child.pid());
        if (!args) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Must be an ASSERT: the lines below dereference args, which is undefined when it is empty.
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, (ProcessArguments{"/usr/bin/python3", "-c", script, "caf\xC3\xA9 arg"}));
    // Arguments are joined by single spaces without quoting, so the script's own spaces look like
    // separators and the text cannot be split back into arguments.
    EXPECT_EQ(commandLineText(*args), "/usr/bin/python3 -c " + script + " caf\xC3\xA9 arg");
    child.stop();
    // A process that is gone gives no arguments rather than an error, and so do the pids 0 and -1,
    // which name no single process.
    EXPECT_FALSE(readProcessArguments(child.pid()));
    EXPECT_FALSE(readProcessArguments(0));
    EXPECT_FALSE(readProcessArguments(-1));
}

// The second parameter of readProcessArguments replaces the proc folder, so the pids here are just
// folder names and byte layouts can be tested that are hard to get from a live process.
TEST(FrameworkDetection, CommandLineFromProcFiles) {
    const test::TempDir dir;
    auto write = [&](const std::string& pid, const std::string& bytes) {
        dir.writeFile("proc/" + pid + "/cmdline", bytes);
    };
    // The length is passed because a string built from the bare literal would end at the first
    // NUL. It counts the terminators: 4 + 1 for node and 9 + 1 for server.js make 15.
    write("10", std::string("node\0server.js\0", 15));
    write("11", std::string("next-server (v14.2.3)\0\0\0\0", 25)); // renamed itself
    write("12", "");                                               // a kernel thread
    write("13", std::string("a\0\0b\0", 5));                       // an empty argument
    const std::string proc = (dir.path() / "proc").string();
    EXPECT_EQ(readProcessArguments(10, proc), (ProcessArguments{"node", "server.js"}));
    EXPECT_EQ(readProcessArguments(11, proc), (ProcessArguments{"next-server (v14.2.3)"}));
    EXPECT_FALSE(readProcessArguments(12, proc));
    // Only NULs at the end are padding. One in the middle marks a real empty argument, which must
    // stay so that later arguments keep their positions.
    EXPECT_EQ(readProcessArguments(13, proc), (ProcessArguments{"a", "", "b"}));
    // Pid 14 was never written: a missing file gives the same empty result as the empty one of pid
    // 12.
    EXPECT_FALSE(readProcessArguments(14, proc));
}

TEST(FrameworkDetection, CommandLineTextIsCutOnACharacterBoundary) {
    EXPECT_EQ(commandLineText({"python3", "-m", "http.server"}), "python3 -m http.server");
    EXPECT_EQ(commandLineText({"a\xFF"}), "a\xEF\xBF\xBD"); // bad bytes become U+FFFD
    // As long as the limit by itself, so with "node " in front the text is five bytes over and has
    // to be cut.
    const std::string longArg(kMaxCommandTextBytes, 'x');
    // Two-byte characters, so that a byte cut would split one.
    std::string wide;
    while (wide.size() < 2 * kMaxCommandTextBytes) {
        wide += "\xC3\xA9";
    }
    // The extra "x" moves each two-byte character by one byte. Wherever the limit falls, a cut at
    // a fixed byte would split a character in either wide or "x" + wide, so one of the two exposes
    // it.
    for (const std::string& arg : {longArg, wide, "x" + wide}) {
        const std::string text = commandLineText({"node", arg});
        // The limit includes the three bytes of the closing ellipsis, so the cut has to leave room
        // for it.
        EXPECT_LE(text.size(), kMaxCommandTextBytes);
        EXPECT_TRUE(text.ends_with("\xE2\x80\xA6"));
        EXPECT_TRUE(text.starts_with("node "));
        // Valid UTF-8 all the way: decoding it again changes nothing.
        EXPECT_EQ(commandLineText({text}), text);
    }
}

} // namespace
