"""Types a new recording name into the recorder's File box of a running
larkhaven and presses Create, through the accessibility bus as an assistive
tool would. usage: create_recording.py NAME"""
import sys
import time

import pyatspi


def find(node, wanted):
    if wanted(node):
        return node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        found = find(child, wanted) if child is not None else None
        if found:
            return found
    return None


def program(name, attempts=300):
    for _ in range(attempts):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            application = desktop.getChildAtIndex(i)
            if application is not None and application.name == name:
                return application
        time.sleep(0.1)
    sys.exit(f"{name} never appeared on the accessibility bus")


def is_create(node):
    return node.getRoleName() == "push button" and node.name == "Create"


create = None
for _ in range(100):
    create = find(program("larkhaven"), is_create)
    if create:
        break
    time.sleep(0.1)
if not create:
    sys.exit("no Create button")
# The recorder's panel holds Create and its File box.
box = find(create.parent, lambda node: node.getRoleName() in ("text", "entry"))
if not box:
    sys.exit("no File box beside Create")
box.queryEditableText().setTextContents(sys.argv[1])
create.queryAction().doAction(0)
