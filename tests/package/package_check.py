#!/usr/bin/env python3
"""Checks the Debian package that `cmake --build <build> --target package` wrote.

    package_check.py --build-dir DIR --version V --source DIR --qml-dir DIR

- the file is berthline_<version>_<arch>.deb and holds the system layout
  (and nothing of the bundle);
- Depends carries the shared libraries (dpkg-shlibdeps), lsof, git and every
  QML module the app's QML files import, with the modules those import in
  turn, so that a module the build machine happens to have cannot go missing
  on a user's machine; and no development package;
- lintian reports no error; the AppStream file passes `appstreamcli validate
  --no-net`; the desktop entry passes desktop-file-validate without an
  error, a warning or a hint; the man page
  formats without a warning.
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

# Modules compiled into Qt's own libraries, which have no qmldir on disk, and
# the modules they import (QtQml's embedded qmldir).
BUILT_IN = {
    "QtQml": ["QtQml.Models", "QtQml.WorkerScript"],
    "QtQml.Models": [],
}

EXPECTED_FILES = [
    "./usr/bin/berthline",
    "./usr/lib/berthline/berthline-tray.so",
    "./usr/share/applications/app.berthline.Berthline.desktop",
    "./usr/share/icons/hicolor/scalable/apps/app.berthline.Berthline.svg",
    "./usr/share/metainfo/app.berthline.Berthline.metainfo.xml",
    "./usr/share/man/man1/berthline.1.gz",
    "./usr/share/bash-completion/completions/berthline",
    "./usr/share/doc/berthline/copyright",
    "./usr/share/doc/berthline/changelog.gz",
]


class Failure(Exception):
    pass


def log(msg):
    print(f"[package] {msg}", flush=True)


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, **kw)


def qml_imports(source):
    """Module names imported by the app's QML files, ours left out."""
    files = glob.glob(os.path.join(source, "src/ui/**/*.qml"), recursive=True)
    files += glob.glob(os.path.join(source, "src/app/qml/*.qml"))
    if not files:
        raise Failure(f"no QML files under {source}")
    modules = set()
    for path in files:
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = re.match(r"\s*import\s+([A-Za-z_][\w.]*)", line)
                if m and not m.group(1).startswith("Berthline"):
                    modules.add(m.group(1))
    return modules


def qmldir_of(qml_dir, module):
    return os.path.join(qml_dir, *module.split("."), "qmldir")


def module_closure(qml_dir, roots):
    """The modules `roots` need, following each qmldir's imports."""
    seen, todo = set(), list(roots)
    while todo:
        module = todo.pop()
        if module in seen:
            continue
        seen.add(module)
        path = qmldir_of(qml_dir, module)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                for line in f:
                    words = line.split()
                    if words[:1] == ["optional"]:
                        words = words[1:]
                    if words[:1] in (["import"], ["depends"]) and len(words) > 1:
                        todo.append(words[1])
        elif module in BUILT_IN:
            todo.extend(BUILT_IN[module])
        else:
            raise Failure(f"QML module {module} is not installed here, so its package is unknown")
    return seen


def package_of(qml_dir, module):
    """The Debian package that installs the module, or None for Qt's built-ins."""
    if module in BUILT_IN:
        return None
    got = run(["dpkg", "-S", qmldir_of(qml_dir, module)])
    if got.returncode != 0:
        raise Failure(f"no package owns the qmldir of {module}: {got.stderr.strip()}")
    return got.stdout.split(":")[0]


def depends_names(depends):
    names = set()
    for clause in depends.split(","):
        for alternative in clause.split("|"):
            name = alternative.strip().split(" ")[0].split(":")[0]
            if name:
                names.add(name)
    return names


def missing_qml_packages(qml_dir, modules, depends):
    """(module, package) pairs whose package Depends lacks."""
    missing = []
    for module in sorted(module_closure(qml_dir, modules)):
        package = package_of(qml_dir, module)
        if package is not None and package not in depends:
            missing.append((module, package))
    return missing


def check(args):
    arch = run(["dpkg", "--print-architecture"], check=True).stdout.strip()
    deb = os.path.join(args.build_dir, f"berthline_{args.version}_{arch}.deb")
    if not os.path.exists(deb):
        raise Failure(f"{deb} was not written")
    log(f"checking {deb}")

    listing = run(["dpkg-deb", "-c", deb], check=True).stdout
    files = {line.split()[-1] for line in listing.splitlines() if line.strip()}
    for expected in EXPECTED_FILES:
        if expected not in files:
            raise Failure(f"{expected} is not in the package")
    for path in files:
        if "Berthline.app" in path or path.endswith("berthline-bundle"):
            raise Failure(f"the package carries the bundle: {path}")
        if not (path.startswith("./usr/") or path in ("./", "./usr/")):
            raise Failure(f"installs outside /usr: {path}")

    depends_field = run(["dpkg-deb", "-f", deb, "Depends"], check=True).stdout.strip()
    log(f"Depends: {depends_field}")
    depends = depends_names(depends_field)
    for needed in ("libc6", "libqt6quick6", "lsof", "git"):
        if needed not in depends:
            raise Failure(f"{needed} is not in Depends")
    for name in depends:
        if name.endswith("-dev") or name.endswith("-dev-tools"):
            raise Failure(f"Depends names a development package: {name}")

    imports = qml_imports(args.source)
    log(f"QML imports: {', '.join(sorted(imports))}")
    missing = missing_qml_packages(args.qml_dir, imports, depends)
    if missing:
        raise Failure("QML modules not in Depends: " +
                      ", ".join(f"{m} ({p})" for m, p in missing))
    # The comparison itself: take one module's package away and it must say so.
    dropped = package_of(args.qml_dir, "QtQuick.Templates")
    if not missing_qml_packages(args.qml_dir, imports, depends - {dropped}):
        raise Failure(f"dropping {dropped} from Depends went unnoticed")

    lint = run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", deb])
    log("lintian:\n" + (lint.stdout + lint.stderr).strip())
    if lint.returncode != 0 or re.search(r"^E: ", lint.stdout, re.M):
        raise Failure(f"lintian reports errors ({lint.returncode})")

    with tempfile.TemporaryDirectory(prefix="berthline-deb-") as root:
        run(["dpkg-deb", "-x", deb, root], check=True)
        share = os.path.join(root, "usr/share")
        meta = os.path.join(share, "metainfo/app.berthline.Berthline.metainfo.xml")
        appstream = run(["appstreamcli", "validate", "--no-net", meta])
        log("appstreamcli: " + (appstream.stdout + appstream.stderr).strip())
        if appstream.returncode != 0:
            raise Failure("the AppStream file does not validate")

        desktop = os.path.join(share, "applications/app.berthline.Berthline.desktop")
        validated = run(["desktop-file-validate", desktop])
        said = validated.stdout + validated.stderr
        # A hint counts too: two main categories, say, list it twice in menus.
        if validated.returncode != 0 or any(
                word in said for word in ("error:", "warning:", "hint:")):
            raise Failure(f"the desktop entry does not validate: {said}")

        page = run(["man", "--warnings", "-l", os.path.join(share, "man/man1/berthline.1.gz")],
                   env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        if page.returncode != 0 or page.stderr.strip():
            raise Failure(f"the man page has problems: {page.stderr}")
        for word in ("--version", "scanSource", "refreshInterval", "debugLogging"):
            if word not in page.stdout.replace("\u2010", "-"):
                raise Failure(f"the man page does not mention {word}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--qml-dir", required=True)
    args = parser.parse_args()
    try:
        check(args)
    except (Failure, subprocess.CalledProcessError) as e:
        log(f"FAIL: {e}")
        return 1
    log("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
