"""A real git repository with one commit, made with the git on this machine,
for the Python tests and benchmarks."""

import os
import subprocess

GIT = "/usr/bin/git" if os.access("/usr/bin/git", os.X_OK) else "/usr/local/bin/git"


def make_repository(parent, name, branch="main"):
    """parent/name as a repository on `branch` with one commit; its path."""
    repo = os.path.join(parent, name)
    os.makedirs(repo)
    subprocess.run([GIT, "init", "-q", "-b", branch, repo], check=True)
    with open(os.path.join(repo, "README"), "w") as f:
        f.write(name + "\n")
    subprocess.run([GIT, "-C", repo, "add", "README"], check=True)
    subprocess.run([GIT, "-C", repo, "-c", "user.name=Test", "-c",
                    "user.email=test@example.invalid", "commit", "-q", "-m", "one"],
                   check=True)
    return repo
