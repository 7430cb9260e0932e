#!/usr/bin/python3
"""Journey: a party on the television. With the Party switch on and a video
playing, the expanded window shows the video with the guests' address and its
QR code in its top right corner: the code is read from the screen's pixels
(zbarimg, as a phone reads it) and names the address the Play page shows,
while the rest of the video moves on. Closing the expanded window brings the
video back, moving, to the Play page; twice, under a window manager.
SONABOX_JOURNEY_SCREENSHOT names a picture of the expanded window to save.

Exits 77 (skipped) when Xvfb or zbarimg is missing."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402


def read_code(picture):
    """The text of the QR code in a picture, as zbarimg reads it; None when it finds none."""
    with tempfile.NamedTemporaryFile(suffix=".png") as file:
        picture.save(file.name)
        found = subprocess.run(["zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable",
                                file.name], capture_output=True, text=True)
    return found.stdout.strip() if found.returncode == 0 else None


def not_black(display, box):
    return max(band[1] for band in display.grab(box).getextrema()) >= 40


def main():
    status = journey.enter_session(os.path.abspath(__file__), sys.argv[1:])
    if status is not None:
        return status
    if shutil.which("zbarimg") is None:
        print("SKIP: zbarimg is not installed")
        return journey.SKIP
    import pyatspi
    with journey.World() as world:
        display, service = world.start()
        program = world.person("host")
        with open(os.path.join(program.home, "config/Tarnwell/Sonabox.ini"), "a") as ini:
            ini.write("PartyHostKeyFile=%s\n" %
                      os.path.join(world.home, "server", "party-host.key"))
        # Videos with moving pictures: a counter and a sweep.
        program.make_playlist("Mix", service.search("pattern"))
        program.start()
        window = program.window
        program.open_playlist("Mix")

        program.press(journey.wait_for("the Party switch", lambda: journey.find(
            window, pyatspi.ROLE_CHECK_BOX, "Party")), "Party")
        address = journey.wait_for("the guests' address", lambda: journey.find(
            window, pyatspi.ROLE_LABEL, prefix="Guests open\nhttp://")).name
        url = address[len("Guests open\n"):]

        program.press(journey.find(window, pyatspi.ROLE_PUSH_BUTTON, "Play Video"), "Play")
        journey.wait_for("the now-playing line", lambda: journey.now_playing(window))
        player = journey.wait_for("the player", lambda: journey.find_named(window, "Player"))
        if not journey.frames_change(display, program.extents(player)):
            journey.fail("the video does not move on the Play page")

        for round_ in (1, 2):
            journey.click(display, journey.centre(program.extents(
                journey.find_named(window, "Expand Video"))))
            journey.wait_for("the expanded window", lambda: program.window_ids("Now Playing: .*"))
            view = journey.wait_for("the expanded player", lambda: journey.find_named(
                program.application(), "Expanded player"))
            x0, y0, x1, y1 = box = program.extents(view)
            # The code in the top right quarter, over the moving video.
            corner = (x0 + (x1 - x0) // 2, y0, x1, y0 + (y1 - y0) // 2)
            read = journey.wait_for("a QR code in the expanded video's top right corner",
                                    lambda: read_code(display.grab(corner)))
            if read != url:
                journey.fail("round %d: the corner's code reads %r, not %r" % (round_, read, url))
            if not journey.frames_change(display, (x0, y0 + (y1 - y0) // 2, x1, y1)):
                journey.fail("round %d: the video under the corner does not move" % round_)
            picture = os.environ.get("SONABOX_JOURNEY_SCREENSHOT")
            if picture and round_ == 1:
                display.grab(box).save(picture)
                print("saved " + picture)

            if not program.close_other_window("Now Playing: .*"):
                journey.fail("round %d: the expanded window does not close" % round_)
            player_box = program.extents(player)
            if not journey.frames_change(display, player_box):
                journey.fail("round %d: the video does not come back to the Play page" % round_)
            journey.wait_for("the Play page's video not black", lambda: not_black(
                display, player_box))
            print("round %d: the code reads %s over the video; back on the Play page" %
                  (round_, read))
        program.close_and_wait()
        return 0


if __name__ == "__main__":
    sys.exit(main())
