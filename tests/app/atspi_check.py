#!/usr/bin/python3
"""Reads the running program through the accessibility bus, as a screen reader
does: prints the tree (role, name, actions), chooses the song with a mouse click
and presses "Play song" through its AT-SPI action, then chooses the timed
lyrics and follows the memo's caret to the line being sung, then records and
reads the input level. Exits non-zero on a fault.
Run by atspi_check.sh inside a private X display and D-Bus session."""

import os
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The interface getters are deprecated in 2.46 but the ones every version has.
warnings.simplefilter("ignore", DeprecationWarning)


def find_application(name, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(index)
            if child is not None and child.get_name() == name:
                return child
        time.sleep(0.2)
    return None


def wait_for(condition, seconds=20):
    """An event wait with room to spare, not a speed limit."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


def walk(node, depth=0, found=None):
    found = [] if found is None else found
    found.append((depth, node))
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            walk(child, depth + 1, found)
    return found


def actions(node):
    action = node.get_action_iface()
    if action is None:
        return []
    return [action.get_action_name(i) for i in range(action.get_n_actions())]


def main():
    program = sys.argv[1]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    app_process = subprocess.Popen([program], env=env)
    faults = []
    try:
        app = find_application("larkhaven")
        if app is None:
            print("larkhaven did not appear on the accessibility bus")
            return 1
        wait_for(lambda: any(node.get_name() == "Stop recording" for _, node in walk(app)))
        tree = walk(app)
        for depth, node in tree:
            if node.get_role_name() in ("filler", "unknown") and not node.get_name():
                continue
            shown = node.get_state_set().contains(Atspi.StateType.SHOWING)
            print("%s%s %r%s%s" % ("  " * depth, node.get_role_name(), node.get_name(),
                                   " actions=%s" % actions(node) if actions(node) else "",
                                   "" if shown else " (hidden)"))

        def named(name, role=None):
            for _, node in tree:
                if node.get_name() == name and (role is None or node.get_role_name() == role):
                    return node
            return None

        for name in ("Play song", "Stop song", "Play recording", "Record", "Stop recording"):
            node = named(name)
            if node is None or node.get_role_name() != "push button" or "Press" not in actions(node):
                faults.append("%s is no push button with a press action" % name)
            elif node.get_state_set().contains(Atspi.StateType.FOCUSABLE):
                faults.append("%s is in the tab order" % name)
        for name in ("File:", "Position", "Media Player files", "Media Recorder files", "Lyrics files"):
            if named(name) is None:
                faults.append("nothing is named %r" % name)
        frames = [node for _, node in tree if node.get_role_name() in ("frame", "window")]
        if len(frames) != 1:
            faults.append("%d frames or windows, not the one window" % len(frames))

        # Choose the song as a user would, then press Play through the bus.
        songs = named("Media Player files")
        item = songs.get_child_at_index(0)
        box = item.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
        Atspi.generate_mouse_event(box.x + box.width // 2, box.y + box.height // 2, "b1c")
        play = named("Play song")
        if not wait_for(lambda: play.get_state_set().contains(Atspi.StateType.SHOWING)):
            faults.append("Play song not shown after choosing %r" % item.get_name())
        bar = named("Position", "slider")
        before = bar.get_value_iface().get_current_value()
        play.get_action_iface().do_action(actions(play).index("Press"))
        played = wait_for(lambda: bar.get_value_iface().get_current_value() > before + 500)
        print("song position before Press: %d ms, after: %d ms"
              % (before, bar.get_value_iface().get_current_value()))
        if not played:
            faults.append("pressing Play song through the bus did not play it")

        # Timed lyrics: the caret moves to the line sung, the text has line ends.
        for index in range(named("Lyrics files").get_child_count()):
            entry = named("Lyrics files").get_child_at_index(index)
            if entry.get_name() == "tone.lrc":
                box = entry.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
                Atspi.generate_mouse_event(box.x + box.width // 2, box.y + box.height // 2, "b1c")
        # Shown only now: looked for in the tree as it is now.
        def lyrics_memo():
            for _, node in walk(app):
                if node.get_name() == "Lyrics" and node.get_role_name() == "text" \
                        and node.get_state_set().contains(Atspi.StateType.SHOWING):
                    return node
            return None

        wait_for(lambda: lyrics_memo() is not None)
        memo = lyrics_memo()
        text = memo.get_text_iface() if memo is not None else None
        lines = ["first", "second", "third", "fourth"]

        def caret_line():
            whole = text.get_text(0, text.get_character_count())
            return whole[:text.get_caret_offset()].count("\n") if whole.split("\n") == lines else -1

        if text is None or not wait_for(lambda: caret_line() >= 2):
            faults.append("the lyrics' caret did not follow the song to its third line")
        else:
            whole = text.get_text(0, text.get_character_count())
            print("lyrics caret on line %d of %r" % (caret_line(), whole))
            if "\u2028" in whole:
                faults.append("the lyrics' text holds line separators")

        stop_song = named("Stop song")
        stop_song.get_action_iface().do_action(actions(stop_song).index("Press"))

        # Record through the bus: the input level shows as a progress bar with
        # its value in dBFS, and goes when the recording stops.
        takes = named("Media Recorder files")
        item = takes.get_child_at_index(0)
        box = item.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
        Atspi.generate_mouse_event(box.x + box.width // 2, box.y + box.height // 2, "b1c")
        record = named("Record")
        wait_for(lambda: record.get_state_set().contains(Atspi.StateType.SHOWING))
        record.get_action_iface().do_action(actions(record).index("Press"))

        def input_level():
            for _, node in walk(app):
                if node.get_name() == "Input level" and \
                        node.get_state_set().contains(Atspi.StateType.SHOWING):
                    return node
            return None
        if not wait_for(lambda: input_level() is not None):
            faults.append("no Input level shown while recording")
        else:
            level = input_level()
            value = level.get_value_iface()
            print("Input level: %s, %.1f dB (%g..%g), description %r"
                  % (level.get_role_name(), value.get_current_value(),
                     value.get_minimum_value(), value.get_maximum_value(),
                     level.get_description()))
            if level.get_role_name() != "progress bar" or value.get_minimum_value() != -60 \
                    or value.get_maximum_value() != 0 or level.get_description() != "":
                faults.append("Input level is no progress bar from -60 to 0 dB, unclipped")
        stop = named("Stop recording")
        stop.get_action_iface().do_action(actions(stop).index("Press"))
        if not wait_for(lambda: input_level() is None):
            faults.append("Input level still shown after Stop recording")
    finally:
        app_process.terminate()
        try:
            app_process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            app_process.kill()
            app_process.wait()
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
