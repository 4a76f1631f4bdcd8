#!/usr/bin/env python3
"""Walks the application as a screen reader reaches it, over the accessibility bus.

Started by scripts/a11y-walk on a session bus of its own; it starts the application once it
listens for the events (Qt sends only the events some client listens for), then drives the flow create a vault -> define its password -> lock -> unlock through accessibility
actions alone (press, set a field's text), lists at each screen every actionable object (role,
name, states), and checks that each one has a name, that the toasts show as alerts and that the
strength meter's level is announced as it changes. It prints the figures of each screen and ends
with status 1 on a fault.

usage: atspi_walk.py <language: en|fr> <messages.tsv> <application log> <application program>
"""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

LANGUAGE = sys.argv[1]
TEXTS = {}
with open(sys.argv[2], encoding="utf-8") as table:
    for line in table:
        parts = line.rstrip("\n").split("\t")
        if len(parts) >= 4 and not line.startswith("#"):
            TEXTS[parts[0]] = parts[2] if LANGUAGE == "en" else parts[3]

ACTING = ("press", "toggle", "click", "jump", "activate")
faults = []
announced = {"alerts": [], "names": []}


def text(key):
    return TEXTS[key]


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def on_event(event):
    try:
        role = event.source.getRole()
        if event.type.startswith("object:state-changed:showing") and event.detail1 and role == pyatspi.ROLE_ALERT:
            announced["alerts"].append(event.source.name)
        elif event.type.startswith("object:property-change:accessible-name"):
            announced["names"].append((role, event.source.name))
    except Exception:  # the object may be gone already
        pass


def states(obj):
    return obj.getState()


def actions(obj):
    try:
        action = obj.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def actionable(obj):
    try:
        return states(obj).contains(pyatspi.STATE_FOCUSABLE) or any(
            name.lower() in ACTING for name in actions(obj))
    except Exception:  # gone meanwhile
        return False


def walk(obj, found):
    """The showing objects under `obj`, depth first."""
    try:
        if not states(obj).contains(pyatspi.STATE_SHOWING) and obj.getRole() != pyatspi.ROLE_APPLICATION:
            return found
        found.append(obj)
        for index in range(obj.childCount):
            child = obj.getChildAtIndex(index)
            if child is not None:
                walk(child, found)
    except Exception:
        pass
    return found


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name and ("lockwren" in app.name.lower()):
            return app
    return None


def wait_for(what, find, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pump()
        found = find()
        if found:
            return found
        time.sleep(0.1)
    names = [name for _, name in announced["names"]][-12:]
    raise SystemExit(f"a11y-walk ({LANGUAGE}): {what} did not appear in {seconds} s (last names: {names})")


def clean(name):
    return name.replace("→", "").replace("←", "").strip().lower()


def find(roles, name, exact=True):
    app = application()
    if app is None:
        return None
    for obj in walk(app, []):
        try:  # a page going away takes its objects with it
            if obj.getRole() not in roles:
                continue
            label = clean(obj.name or "")
            if (label == clean(name)) if exact else label.startswith(clean(name)):
                return obj
        except Exception:
            continue
    return None


def press(obj):
    names = [name.lower() for name in actions(obj)]
    for wanted in ACTING:
        if wanted in names:
            obj.queryAction().doAction(names.index(wanted))
            return
    raise SystemExit(f"a11y-walk ({LANGUAGE}): no press action on {obj.name!r}")


def set_text(obj, value):
    obj.queryEditableText().setTextContents(value)


BUTTONS = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON)
FIELDS = (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY)
figures = []


def screen(title):
    """Lists the actionable objects of the window as it is now, and counts the unnamed ones."""
    time.sleep(0.5)
    pump()
    objects = [obj for obj in walk(application(), []) if actionable(obj)]
    unnamed = [obj for obj in objects if not (obj.name or "").strip()]
    figures.append((title, len(objects), len(unnamed)))
    print(f"--- {title}: {len(objects)} actionable, {len(unnamed)} unnamed")
    for obj in objects:
        flags = [name for state, name in ((pyatspi.STATE_SELECTED, "selected"), (pyatspi.STATE_CHECKED, "checked"),
                                          (pyatspi.STATE_MODAL, "modal")) if states(obj).contains(state)]
        print(f"  {obj.getRoleName():14} {obj.name!r} {' '.join(flags)}")
    for obj in unnamed:
        faults.append(f"{title}: unnamed {obj.getRoleName()}")


def dialog_named(title):
    return find((pyatspi.ROLE_DIALOG,), title)


def main():
    for kind in ("object:state-changed:showing", "object:property-change:accessible-name"):
        pyatspi.Registry.registerEventListener(on_event, kind)
    pump()
    locale = "fr_FR.UTF-8" if LANGUAGE == "fr" else "en_GB.UTF-8"
    environment = dict(os.environ, LANG=locale, LANGUAGE=LANGUAGE, QT_QPA_PLATFORM="xcb")
    with open(sys.argv[3], "w", encoding="utf-8") as log:
        app = subprocess.Popen([sys.argv[4]], env=environment, stdout=log, stderr=subprocess.STDOUT)
        try:
            return walk_flow()
        finally:
            app.terminate()
            try:
                app.wait(10)
            except subprocess.TimeoutExpired:
                app.kill()


def walk_flow():
    wait_for("the vault list", lambda: find(BUTTONS, text("vault_list_add")), 60)
    screen("vault list")
    press(find(BUTTONS, text("vault_list_add")))
    wait_for("the creation choice", lambda: find((pyatspi.ROLE_RADIO_BUTTON,), text("vault_create_type_perso")))
    screen("creation choice")
    press(find(BUTTONS, text("continue")))
    virgin = "Create a new virgin vault" if LANGUAGE == "en" else "Créer un nouveau coffre-fort vierge"
    wait_for("the new personal vault choice", lambda: find((pyatspi.ROLE_RADIO_BUTTON,), virgin))
    screen("new personal vault")
    press(find(BUTTONS, text("continue")))
    field = wait_for("the vault name", lambda: find(FIELDS, text("vault_create_perso_vault_name")))
    set_text(field, "Home")
    press(find((pyatspi.ROLE_CHECK_BOX,), text("vault_create_perso_terms_part1") +
               text("vault_create_perso_terms_part2")))
    screen("name and terms")
    if find((pyatspi.ROLE_LINK,), text("vault_create_perso_terms_part2")) is None:
        faults.append("name and terms: the terms are not a link")
    if find((pyatspi.ROLE_LINK,), text("vault_create_perso_privacy_policy_part2")) is None:
        faults.append("name and terms: the privacy policy is not a link")
    press(find(BUTTONS, text("finish")))
    wait_for("the password-locking dialog", lambda: dialog_named(text("master_password_page_title")))
    screen("password locking")
    press(find(BUTTONS, text("master_password_define")))
    first = wait_for("the password fields", lambda: find(FIELDS, text("master_password_input_title")))
    set_text(first, "Tr0ub4dor&3-horse")
    set_text(find(FIELDS, text("master_password_repeat")), "Tr0ub4dor&3-horse")
    wait_for("the strength level", lambda: any(
        name in (text("weak"), text("strong"), text("very_strong")) for _, name in announced["names"]), 10)
    screen("create password")
    press(wait_for("the enabled submit button", lambda: find(BUTTONS, text("master_password_will_not_forget"))))
    lock = wait_for("the open vault", lambda: find(BUTTONS, text("vault_lock")))
    time.sleep(1)
    screen("open vault")
    wait_for("the lock button enabled", lambda: find(BUTTONS, text("vault_lock"))
             if find(BUTTONS, text("vault_lock")).getState().contains(pyatspi.STATE_ENABLED) else None)
    press(find(BUTTONS, text("vault_lock")))
    tile = wait_for("the locked vault on the list", lambda: find((pyatspi.ROLE_LIST_ITEM,), "Home", exact=False))
    screen("vault list with a vault")
    press(tile)
    field = wait_for("the unlock prompt", lambda: find(FIELDS, text("master_password_input_title")))
    if not find((pyatspi.ROLE_DIALOG,), "", exact=False):
        faults.append("unlock prompt: not a dialog")
    screen("unlock prompt")
    set_text(field, "Tr0ub4dor&3-horse")
    press(find(BUTTONS, text("continue")))
    wait_for("the open vault again", lambda: find(BUTTONS, text("vault_lock")))
    pump()
    if not announced["alerts"]:
        faults.append("no toast announced as an alert")
    print(f"toasts announced: {announced['alerts']}")
    print(f"levels announced: {[name for _, name in announced['names'] if name in (text('weak'), text('strong'), text('very_strong'))]}")
    total = sum(count for _, count, _ in figures)
    unnamed = sum(count for _, _, count in figures)
    print(f"a11y-walk ({LANGUAGE}): {total} actionable objects over {len(figures)} screens, {unnamed} unnamed")
    for fault in faults:
        print(f"FAULT {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
