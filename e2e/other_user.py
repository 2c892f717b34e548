"""A second local user for the tests that check what another user on the
same machine can and cannot do: listeners on loopback ports, files and
links in shared folders, X clients."""

from __future__ import annotations

import os
import pwd
import subprocess

from processes import Process, HarnessError

NAME = "mirovane-other"


def ensure() -> pwd.struct_passwd:
    """The second user, made once (no home, no login shell); needs root."""
    try:
        return pwd.getpwnam(NAME)
    except KeyError:
        pass
    if os.geteuid() != 0:
        raise HarnessError(f"the user {NAME} does not exist and only root can add it")
    done = subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                           NAME], capture_output=True, text=True)
    # Another test process may have added it meanwhile.
    if done.returncode not in (0, 9):
        raise HarnessError(f"useradd {NAME} failed: {done.stderr.strip()}")
    return pwd.getpwnam(NAME)


def _drop_to(user: pwd.struct_passwd):
    def drop():
        os.setgroups([])
        os.setgid(user.pw_gid)
        os.setuid(user.pw_uid)
    return drop


def start(argv, env, workdir, name: str) -> Process:
    """A child process that runs as the second user (killed at teardown
    like every other child of the harness)."""
    user = ensure()
    env = dict(env, HOME="/nonexistent", USER=NAME, LOGNAME=NAME)
    return Process(argv, env, workdir, name, preexec=_drop_to(user))


def run(argv, env=None, timeout: float = 30) -> subprocess.CompletedProcess:
    """Runs a command to its end as the second user."""
    user = ensure()
    env = dict(env if env is not None else os.environ, HOME="/nonexistent", USER=NAME, LOGNAME=NAME)
    return subprocess.run([str(a) for a in argv], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=timeout, preexec_fn=_drop_to(user))
