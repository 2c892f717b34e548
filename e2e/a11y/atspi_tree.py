#!/usr/bin/python3
"""Prints the accessible tree of one process as a screen reader reads it
over AT-SPI: one JSON list of nodes in document order, each with its depth,
role, name, description, states and object attributes.

    /usr/bin/python3 atspi_tree.py PID

Run with Debian's /usr/bin/python3, which has python3-pyatspi. Exit status
2 while the process has no application on the accessibility bus."""

import json
import sys

import pyatspi


def node(accessible, depth):
    attributes = {}
    for pair in accessible.getAttributes() or []:
        key, _, value = pair.partition(":")
        attributes[key] = value
    return {
        "depth": depth,
        "role": accessible.getRoleName(),
        "name": accessible.name or "",
        "description": accessible.description or "",
        "states": sorted(pyatspi.stateToString(s) for s in accessible.getState().getStates()),
        "attributes": attributes,
    }


def walk(accessible, depth, out):
    out.append(node(accessible, depth))
    for child in accessible:
        if child is not None:
            walk(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            out = []
            walk(app, 0, out)
            json.dump(out, sys.stdout, ensure_ascii=False)
            return 0
    return 2


if __name__ == "__main__":
    sys.exit(main())
