"""The thumbnail services of the desktops, asked for a container's thumbnail as a file manager asks
them, each putting it in the thumbnail cache of a home of this test's own:

- tumbler, the service of Xfce's Thunar, over D-Bus (org.freedesktop.thumbnails.Thumbnailer1 on a
  session bus of its own): it makes the file it passes as OUTPUT, keeps it open and reads it back
  through its own descriptor;
- GNOME's thumbnail factory (GnomeDesktop.DesktopThumbnailFactory), which runs the thumbnailer
  in a bubblewrap sandbox that holds /usr and little else.

Usage: thumbnail_services_test.py [--gnome] CONTAINER DESKTOP_FOLDER [PROGRAM_FOLDER]

DESKTOP_FOLDER holds the file type (kelvane-container.xml) and kelvane.thumbnailer; the
thumbnailer is found on PATH, PROGRAM_FOLDER first. GNOME's factory (--gnome) can run only a
thumbnailer installed under /usr, where its sandbox sees it. Exits 77 (skipped) when a service
or what it needs is missing, saying which."""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import urllib.parse

gnome = "--gnome" in sys.argv[1:]
args = [a for a in sys.argv[1:] if a != "--gnome"]
container, desktop = os.path.abspath(args[0]), os.path.abspath(args[1])
programs = os.path.abspath(args[2]) if len(args) > 2 else None


def skip(why):
    print(f"thumbnail services: skipped: {why}")
    sys.exit(77)


def need(program):
    if shutil.which(program) is None:
        skip(f"{program} is not installed")


# The services' own code, run in the home of the test with the environment below.
TUMBLER = """
    import sys
    from gi.repository import Gio, GLib
    uri, kind = sys.argv[1], sys.argv[2]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    proxy = Gio.DBusProxy.new_sync(bus, 0, None, "org.freedesktop.thumbnails.Thumbnailer1",
        "/org/freedesktop/thumbnails/Thumbnailer1", "org.freedesktop.thumbnails.Thumbnailer1",
        None)
    loop = GLib.MainLoop()
    said = []
    def heard(proxy, sender, name, parameters):
        said.append(name if name != "Error" else f"Error: {parameters.unpack()[3]}")
        if name == "Finished":
            loop.quit()
    proxy.connect("g-signal", heard)
    proxy.call_sync("Queue", GLib.Variant("(asasssu)", ([uri], [kind], "normal", "default", 0)),
                    0, 60000, None)
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()
    print(", ".join(said))
"""
GNOME = """
    import os, sys
    import gi
    gi.require_version("GnomeDesktop", "3.0")
    from gi.repository import GnomeDesktop
    uri, kind, path = sys.argv[1], sys.argv[2], sys.argv[3]
    factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
    made = int(os.stat(path).st_mtime)
    if not factory.can_thumbnail(uri, kind, made):
        sys.exit("the factory knows no thumbnailer for " + kind)
    factory.save_thumbnail(factory.generate_thumbnail(uri, kind), uri, made)
    print("made")
"""

kind = "application/x-kelvane-container"
failures = 0
with tempfile.TemporaryDirectory() as home:
    data = os.path.join(home, "data")
    os.makedirs(os.path.join(data, "mime", "packages"))
    os.makedirs(os.path.join(data, "thumbnailers"))
    shutil.copy(os.path.join(desktop, "kelvane-container.xml"),
                os.path.join(data, "mime", "packages", "kelvane.xml"))
    shutil.copy(os.path.join(desktop, "kelvane.thumbnailer"), os.path.join(data, "thumbnailers"))
    subprocess.run(["update-mime-database", os.path.join(data, "mime")], check=True,
                   capture_output=True)
    source = os.path.join(home, "icons.raw")
    shutil.copy(container, source)
    uri = "file://" + urllib.parse.quote(source)
    environment = dict(os.environ, HOME=home, XDG_DATA_HOME=data,
                       XDG_CACHE_HOME=os.path.join(home, "cache"),
                       PATH=(programs + os.pathsep if programs else "") + os.environ["PATH"])
    environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
    cached = os.path.join(home, "cache", "thumbnails", "normal",
                          hashlib.md5(uri.encode()).hexdigest() + ".png")

    services = [("tumbler", ["dbus-run-session", "--", sys.executable, "-c",
                             textwrap.dedent(TUMBLER), uri, kind])]
    need("dbus-run-session")
    if not os.path.exists("/usr/share/dbus-1/services/org.xfce.Tumbler.Thumbnailer1.service"):
        skip("tumbler is not installed")
    if gnome:
        need("bwrap")
        services.append(("GNOME's factory", [sys.executable, "-c", textwrap.dedent(GNOME), uri,
                                             kind, source]))
    for name, command in services:
        if os.path.exists(cached):
            os.remove(cached)
        done = subprocess.run(command, env=environment, capture_output=True, text=True,
                              timeout=120)
        if done.returncode != 0 and "No module named 'gi'" in done.stderr:
            skip("python3-gi is not installed")
        if done.returncode != 0 and "Namespace GnomeDesktop not available" in done.stderr:
            skip("gir1.2-gnomedesktop-3.0 is not installed")
        made = os.path.exists(cached) and os.path.getsize(cached) > 0
        if made:
            described = subprocess.run(["identify", "-format", "%m %wx%h %[channels]", cached],
                                       capture_output=True, text=True).stdout
            made = described == "PNG 128x128 srgba"
        if not made:
            failures += 1
            print(f"FAIL: {name} put no thumbnail of 128 x 128 with its transparency in the "
                  f"cache (it said: {done.stdout.strip()!r} {done.stderr.strip()[-400:]!r})")
        else:
            print(f"thumbnail services: {name}: {cached} ({done.stdout.strip()})")
sys.exit(1 if failures else 0)
