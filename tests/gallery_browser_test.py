#!/usr/bin/python3
"""The gallery page of kelvane-extract --gallery in a real browser: headless Chromium, driven
through ChromeDriver.

Usage: gallery_browser_test.py KELVANE_EXTRACT KELVANE_MKRAW [SCREENSHOT.png]

On the sample and on a generated pack: the page loads from file:// with no request refused or
failed, shows one image a written picture at its true width and height (as the run's JSON log
gives them) and one compact tile a file of unknown data, the filter and the width chips narrow
it (widths, lists, ranges, kinds, name: and index: terms), a double click (and Enter) enlarges a
picture 1, 2, 4 and 8 times, Escape and Close close it, the arrows step through what the filter
shows, the background switches, a reload keeps the filter, the background and the scale, the
grid is one tab stop that the arrow keys move through, and the command a selection (by clicks,
Ctrl and Shift, Space, "Select all shown") gives extracts just the pictures selected. A source
whose
name holds markup, quotes and bytes that are not UTF-8 shows its name as text, and its command,
run by sh, extracts from that very file. With a third
argument, a screenshot of the sample's page is saved there.
"""
import base64
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    print("python3-selenium is not installed")
    sys.exit(77)
if not shutil.which("chromium") or not shutil.which("chromedriver"):
    print("chromium or chromium-driver is not installed")
    sys.exit(77)

extractor, mkraw = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
screenshot = sys.argv[3] if len(sys.argv) > 3 else None
failures = 0


def fail(what):
    global failures
    failures += 1
    print("FAIL:", what)


def expect(condition, what):
    if not condition:
        fail(what)


def browser(profile):
    options = Options()
    options.binary_location = shutil.which("chromium")
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--window-size=1100,850",
                "--user-data-dir=" + profile):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


def extract(source):
    """Extracts with --gallery --json: the page's path and the entries written."""
    run = subprocess.run([extractor, "--gallery", "--json", "--", source], capture_output=True)
    if run.returncode != 0:
        fail(f"{source!r}: the extraction failed: {run.stderr!r}")
    records = [json.loads(line) for line in run.stdout.decode("utf-8").splitlines()]
    summary = records[-1]
    written = [r for r in records if r["type"] == "entry" and r["action"] == "write"]
    # The page's path as its bytes, when they are not UTF-8.
    page = (os.fsdecode(base64.b64decode(summary["gallery_base64"]))
            if "gallery_base64" in summary else summary.get("gallery"))
    return page, written


def url(path):
    return "file://" + urllib.parse.quote(os.fsencode(os.path.abspath(path)))


page_requests = set()  # the ids of the requests the gallery pages made


def problems(driver):
    """Requests of the page that failed, were refused or left its folder, and errors on the
    console, since the last call."""
    found = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        params = message["params"]
        if message["method"] == "Network.requestWillBeSent":
            # The browser's own pages (its new tab) ask for their things too, and may fail to
            # reach them on a machine without a network: only the page's requests count.
            if not params.get("documentURL", "").startswith("file://"):
                continue
            page_requests.add(params["requestId"])
            address = params["request"]["url"]
            if not address.startswith("file://"):
                found.append("a request left the folder: " + address)
        if message["method"] == "Network.loadingFailed" and params["requestId"] in page_requests:
            found.append(params.get("errorText", "failed") + " " + params.get("blockedReason", ""))
    for entry in driver.get_log("browser"):
        if entry["level"] in ("SEVERE", "WARNING"):
            found.append(entry["message"])
    return found


def render_all(driver, name):
    """Scrolls through the page as a user does: the tiles of every group shown come into the
    page (they wait in a template until their group comes near the view)."""
    waiting = "return document.querySelectorAll('.group:not([hidden]) template').length"
    for _ in range(1000):
        if driver.execute_script(waiting) == 0:
            break
        driver.execute_script("window.scrollBy(0, innerHeight)")
        time.sleep(0.03)
    expect(driver.execute_script(waiting) == 0, f"{name}: groups stayed empty when scrolled to")
    driver.execute_script("window.scrollTo(0, 0)")


def visible_tiles(driver):
    return driver.execute_script(
        "return document.querySelectorAll('.tile:not([hidden])').length")


def check_page(driver, page, written, name):
    problems(driver)  # what came before the page is not the page's
    start = time.monotonic()
    driver.get(url(page))
    print(f"gallery: {name}: {os.path.getsize(page)} bytes, usable after "
          f"{time.monotonic() - start:.3f} s, {len(written)} pictures")
    render_all(driver, name)
    pictures = [w for w in written if w["kind"] != "unknown"]
    unknown = [w for w in written if w["kind"] == "unknown"]
    tiles = driver.find_elements(By.CSS_SELECTOR, ".tile")
    expect(len(tiles) == len(written), f"{name}: {len(tiles)} tiles for {len(written)} pictures")
    images = driver.find_elements(By.CSS_SELECTOR, ".tile img")
    expect(len(images) == len(pictures), f"{name}: {len(images)} images for {len(pictures)}")
    expect(len(driver.find_elements(By.CSS_SELECTOR, ".tile.unknown")) == len(unknown),
           f"{name}: a tile for each file of unknown data")
    expect(driver.execute_script("return document.querySelectorAll('[tabindex=\"0\"]').length")
           == 1, f"{name}: the grid is not one tab stop")
    # Each image at its true size, once it has come into sight and loaded.
    sizes = {w["name"]: (w["width"], w.get("height")) for w in pictures}
    for image in images:
        driver.execute_script("arguments[0].scrollIntoView()", image)
        for _ in range(200):
            if driver.execute_script("return arguments[0].complete", image):
                break
            time.sleep(0.01)
        src = image.get_attribute("src").rsplit("/", 1)[-1]
        natural = driver.execute_script(
            "return [arguments[0].naturalWidth, arguments[0].naturalHeight]", image)
        expect(tuple(natural) == sizes.get(src), f"{name}: {src} is {natural}, not {sizes.get(src)}")
        expect(image.get_attribute("alt").startswith(src), f"{name}: {src} has no text of its own")
    # The filter narrows the page.
    field = driver.find_element(By.ID, "filter")
    field.send_keys("block")
    blocks = sum(1 for w in written if w["kind"] == "block")
    expect(visible_tiles(driver) == blocks, f"{name}: 'block' shows {visible_tiles(driver)}")
    field.clear()
    field.send_keys("zzz-nothing")
    expect(visible_tiles(driver) == 0, f"{name}: a filter that matches nothing shows tiles")
    expect(driver.execute_script(
        "return [...document.querySelectorAll('.group')].every(g => g.hidden)"),
        f"{name}: empty groups stay")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(Keys.DELETE)
    expect(visible_tiles(driver) == len(written), f"{name}: clearing the filter shows all")
    # A double click enlarges a picture, twice at first; 1, 4 and 8 times on asking; Escape
    # closes it.
    button = driver.find_element(By.CSS_SELECTOR, ".tile:not(.unknown)")
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", button)
    ActionChains(driver).double_click(button).perform()
    time.sleep(0.2)
    big = driver.find_element(By.ID, "big")
    expect(driver.execute_script("return document.getElementById('view').open"),
           f"{name}: a click opened nothing")
    natural = driver.execute_script("return arguments[0].naturalWidth", big)
    for key, scale in (("2", 2), ("1", 1), ("4", 4), ("8", 8)):
        if key != "2":
            driver.find_element(By.CSS_SELECTOR, f"#zoom button[data-scale='{key}']").click()
        shown = driver.execute_script("return arguments[0].getBoundingClientRect().width", big)
        expect(abs(shown - natural * scale) < 1, f"{name}: {scale}x shows {shown} for {natural}")
    expect(driver.execute_script(
        "return getComputedStyle(document.getElementById('big')).imageRendering") == "pixelated",
        f"{name}: the enlarged picture is smoothed")
    driver.switch_to.active_element.send_keys(Keys.ESCAPE)
    time.sleep(0.1)
    expect(not driver.execute_script("return document.getElementById('view').open"),
           f"{name}: Escape did not close the view")
    # The Close button closes it too, and the next picture, of another size, shows at the
    # scale chosen last, which stays marked.
    ActionChains(driver).double_click(button).perform()
    time.sleep(0.2)
    driver.find_element(By.ID, "close").click()
    time.sleep(0.1)
    expect(not driver.execute_script("return document.getElementById('view').open"),
           f"{name}: Close did not close the view")
    other = driver.execute_script(
        "const w = arguments[0];"
        "return [...document.querySelectorAll('.tile')].find(t => {"
        "  const img = t.querySelector('img');"
        "  return img && img.naturalWidth && img.naturalWidth !== w; })", natural)
    if other is not None:
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", other)
        ActionChains(driver).double_click(other).perform()
        time.sleep(0.2)
        wide = driver.execute_script("return arguments[0].naturalWidth", big)
        shown = driver.execute_script("return arguments[0].getBoundingClientRect().width", big)
        expect(wide != natural and abs(shown - wide * 8) < 1,
               f"{name}: after Close, a picture {wide} wide shows {shown} wide at 8x")
        expect(driver.execute_script(
            "return document.querySelector('#zoom button[aria-pressed=true]').dataset.scale")
            == "8", f"{name}: after Close no scale is marked")
        driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        time.sleep(0.1)
    # From the keyboard: Enter on a focused tile opens it.
    driver.execute_script("document.querySelector('.tile:not(.unknown)').focus()")
    driver.switch_to.active_element.send_keys(Keys.ENTER)
    time.sleep(0.1)
    expect(driver.execute_script("return document.getElementById('view').open"),
           f"{name}: Enter on a tile opened nothing")
    driver.switch_to.active_element.send_keys(Keys.ESCAPE)
    # The background switch.
    driver.find_element(By.CSS_SELECTOR, "input[value=dark]").click()
    expect(driver.execute_script("return document.body.className") == "dark",
           f"{name}: the background did not switch")
    check_work(driver, written, name)
    for problem in problems(driver):
        fail(f"{name}: {problem}")


def set_filter(driver, text):
    field = driver.find_element(By.ID, "filter")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(Keys.DELETE)
    if text:
        field.send_keys(text)


def shown_names(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('.tile:not([hidden])')].map(t => t.dataset.name)")


def in_ranges(n, text):
    for item in text.split(","):
        first, _, last = item.partition("-")
        if int(first) <= n <= int(last or first):
            return True
    return False


def check_work(driver, written, name):
    """What a user works with: filter terms that mean what the command line means, the state kept
    in the address, previous and next in the enlarged view, and a selection that gives the
    command extracting just those entries."""
    order = shown_names(driver)  # page order: by width, then directory order
    by_name = {w["name"]: w for w in written}
    widths = sorted({w["width"] for w in written})
    low, high = widths[0], widths[len(widths) // 2]
    cases = [
        (str(low), lambda w: w["width"] == low),
        (f"{low},{high}", lambda w: w["width"] in (low, high)),
        (f"{low}-{high}", lambda w: low <= w["width"] <= high),
        (f"width:{high}", lambda w: w["width"] == high),
        ("png", lambda w: w["kind"] == "png"),
        ("unknown", lambda w: w["kind"] == "unknown"),
        (f"block {low}", lambda w: w["kind"] == "block" and w["width"] == low),
        ("index:0-3,5", lambda w: in_ranges(w["index"], "0-3,5")),
        ("name:" + written[-1]["name"][:-4], lambda w: written[-1]["name"][:-4] in w["name"]),
    ]
    for text, wanted in cases:
        set_filter(driver, text)
        expected = [n for n in order if wanted(by_name[n])]
        expect(shown_names(driver) == expected,
               f"{name}: filter {text!r} shows {len(shown_names(driver))}, not {len(expected)}")
        said = driver.find_element(By.ID, "shown").text
        expect(said == (f"{len(expected)} of {len(order)} shown" if expected
                        else f"No picture matches \u201c{text}\u201d"),
               f"{name}: filter {text!r} says {said!r}")
    set_filter(driver, "width:nothing")
    expect(driver.find_element(By.ID, "shown").text.startswith("No picture matches"),
           f"{name}: a term that matches nothing says nothing")
    # The filter and the background are in the address: a reload keeps them.
    set_filter(driver, f"{low}-{high}")
    driver.find_element(By.CSS_SELECTOR, "input[value=light]").click()
    before = shown_names(driver)
    driver.refresh()
    time.sleep(0.2)
    render_all(driver, name)
    expect(driver.find_element(By.ID, "filter").get_attribute("value") == f"{low}-{high}",
           f"{name}: a reload forgot the filter")
    expect(shown_names(driver) == before, f"{name}: a reload shows other tiles")
    expect(driver.execute_script("return document.body.className") == "light",
           f"{name}: a reload forgot the background")
    # Previous and next follow the pictures the filter shows, round; the scale stays.
    pictures = [n for n in before if by_name[n]["kind"] != "unknown"]
    if len(pictures) < 2:
        fail(f"{name}: the filter {low}-{high} shows {len(pictures)} pictures to step through")
        return
    first = driver.find_element(By.CSS_SELECTOR, ".tile:not([hidden]):not(.unknown)")
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", first)
    ActionChains(driver).double_click(first).perform()
    time.sleep(0.2)
    driver.find_element(By.CSS_SELECTOR, "#zoom button[data-scale='4']").click()

    def big_name():
        return driver.execute_script(
            "return document.getElementById('big').getAttribute('src')")

    steps = [(Keys.ARROW_RIGHT, 1), (Keys.ARROW_RIGHT, 2), (Keys.ARROW_LEFT, 1)]
    for key, at in steps:
        driver.switch_to.active_element.send_keys(key)
        time.sleep(0.15)
        wanted = pictures[at % len(pictures)]
        expect(big_name() == wanted, f"{name}: a step shows {big_name()}, not {wanted}")
        wide = by_name[wanted]["width"]
        shown = driver.execute_script(
            "return document.getElementById('big').getBoundingClientRect().width")
        expect(abs(shown - wide * 4) < 1, f"{name}: {wanted} shows {shown} wide after a step")
    driver.find_element(By.ID, "previous").click()
    driver.find_element(By.ID, "previous").click()
    time.sleep(0.15)
    expect(big_name() == pictures[-1], f"{name}: Previous from the first is not the last")
    driver.switch_to.active_element.send_keys(Keys.ESCAPE)
    # The scale is in the address too.
    expect("zoom=4" in driver.execute_script("return location.hash"),
           f"{name}: the scale is not in the address")
    driver.refresh()
    time.sleep(0.2)
    render_all(driver, name)
    driver.execute_script("document.querySelector('.tile:not([hidden]):not(.unknown)').focus()")
    driver.switch_to.active_element.send_keys(Keys.ENTER)
    time.sleep(0.2)
    shown = driver.execute_script(
        "return document.getElementById('big').getBoundingClientRect().width")
    expect(abs(shown - by_name[pictures[0]]["width"] * 4) < 1,
           f"{name}: after a reload {pictures[0]} shows {shown} wide, not at 4x")
    driver.switch_to.active_element.send_keys(Keys.ESCAPE)
    set_filter(driver, "")
    render_all(driver, name)
    check_selection(driver, written, name)
    check_grid_keys(driver, written, name)


def tile(driver, name):
    return driver.execute_script(
        "return [...document.querySelectorAll('.tile')].find(t => t.dataset.name === "
        "arguments[0])", name)


def selected(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('.tile[aria-selected=true]')]"
        ".map(t => t.dataset.name)")


def click(driver, element, key=None):
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", element)
    actions = ActionChains(driver)
    if key:
        actions.key_down(key)
    actions.click(element)
    if key:
        actions.key_up(key)
    actions.perform()


def check_selection(driver, written, name):
    """Selecting by the mouse and by the keyboard, the chips, and the command a selection gives,
    run as a user pastes it."""
    order = shown_names(driver)
    click(driver, tile(driver, order[0]))
    click(driver, tile(driver, order[1]))
    expect(selected(driver) == [order[1]], f"{name}: a click selects {selected(driver)}")
    click(driver, tile(driver, order[4]), Keys.SHIFT)
    expect(selected(driver) == order[1:5], f"{name}: Shift-click selects {selected(driver)}")
    click(driver, tile(driver, order[2]), Keys.CONTROL)
    expect(selected(driver) == [order[1], order[3], order[4]],
           f"{name}: Ctrl-click leaves {selected(driver)}")
    driver.find_element(By.ID, "unpick").click()
    expect(selected(driver) == [] and driver.find_element(By.ID, "count").text ==
           "Nothing selected" and not driver.find_element(By.ID, "copy-command").is_enabled(),
           f"{name}: Clear left {selected(driver)}")
    # From the keyboard alone: Tab from the last chip reaches the grid at the tile used last, the
    # arrow keys, Home and End move, Space selects, and the next Tab leaves the grid.
    driver.execute_script("document.querySelector('#chips button:last-child').focus()")
    driver.switch_to.active_element.send_keys(Keys.TAB)
    active = driver.execute_script("return document.activeElement.dataset.name")
    expect(active == order[2], f"{name}: Tab reached {active}, not the tile used last")
    for key in (Keys.HOME, " ", Keys.ARROW_RIGHT, " ", Keys.ARROW_RIGHT, " ", Keys.END, " "):
        driver.switch_to.active_element.send_keys(key)
    chosen = order[:3] + [order[-1]]
    expect(selected(driver) == chosen, f"{name}: the keys selected {selected(driver)}")
    expect(driver.find_element(By.ID, "count").text == f"{len(chosen)} selected",
           f"{name}: the bar counts {driver.find_element(By.ID, 'count').text!r}")
    driver.switch_to.active_element.send_keys(Keys.TAB)
    expect(driver.execute_script("return !document.activeElement.closest('.tile')"),
           f"{name}: a second Tab stayed in the grid")
    driver.find_element(By.ID, "copy-command").click()
    command = driver.find_element(By.ID, "selection").get_attribute("value")
    by_name = {w["name"]: w for w in written}
    indices = sorted(by_name[n]["index"] for n in chosen)
    source = os.path.abspath(driver.execute_script("return document.body.dataset.source"))
    expect(command.startswith("kelvane-extract --index ") and command.endswith(
        " -- '" + source.replace("'", "'\\''") + "'"), f"{name}: the command is {command!r}")
    listed = command.split()[2]
    expect(sorted(i for i in range(indices[-1] + 1) if in_ranges(i, listed)) == indices,
           f"{name}: {listed} is not the entries {indices}")
    # Run as a user pastes it, from a folder of its own (the source named by its whole path),
    # into that folder: it writes the files chosen, and no other.
    out = os.path.abspath(tempfile.mkdtemp(dir="."))
    run = subprocess.run(["bash", "-c", command.replace(
        "kelvane-extract ", f"{shlex.quote(extractor)} --quiet -C {shlex.quote(out)} ", 1)],
        capture_output=True, cwd=out)
    made = {n for _, _, files in os.walk(out) for n in files}
    expect(run.returncode == 0 and made == set(chosen),
           f"{name}: the command wrote {sorted(made)} ({run.stderr!r})")
    driver.find_element(By.ID, "copy-names").click()
    names = driver.find_element(By.ID, "selection").get_attribute("value").split("\n")
    expect(names == chosen, f"{name}: the names are {names}")
    driver.find_element(By.ID, "unpick").click()
    # A chip filters to its width and jumps there; pressed again, it shows all. "Select all
    # shown" takes what the filter shows.
    low = min(w["width"] for w in written)
    chip = driver.find_element(By.CSS_SELECTOR, f"#chips button[data-width='{low}']")
    chip.click()
    wanted = [n for n in order if by_name[n]["width"] == low]
    expect(driver.find_element(By.ID, "filter").get_attribute("value") == str(low) and
           shown_names(driver) == wanted and chip.get_attribute("aria-pressed") == "true",
           f"{name}: the chip {low} shows {len(shown_names(driver))}, not {len(wanted)}")
    driver.find_element(By.ID, "select-shown").click()
    expect(selected(driver) == wanted, f"{name}: 'Select all shown' took {selected(driver)}")
    chip.click()
    expect(shown_names(driver) == order, f"{name}: the chip pressed again hides tiles")
    driver.find_element(By.ID, "unpick").click()


def check_grid_keys(driver, written, name):
    """Down and Up move by a row, in the same column, within the largest group."""
    group = driver.execute_script(
        "return [...document.querySelectorAll('.group')].sort((a, b) =>"
        " b.querySelectorAll('.tile').length - a.querySelectorAll('.tile').length)[0]")
    tiles = group.find_elements(By.CSS_SELECTOR, ".tile")
    driver.execute_script("arguments[0].scrollIntoView()", group)
    columns = driver.execute_script(
        "const t = arguments[0]; return t.filter(x => x.offsetTop === t[0].offsetTop).length",
        tiles)
    if len(tiles) <= columns:
        return
    tiles[0].click()
    driver.switch_to.active_element.send_keys(Keys.ARROW_DOWN)
    below = driver.execute_script("return document.activeElement")
    expect(below == tiles[columns], f"{name}: Down went to another tile than the one below")
    driver.switch_to.active_element.send_keys(Keys.ARROW_UP)
    expect(driver.execute_script("return document.activeElement") == tiles[0],
           f"{name}: Up did not come back")


with tempfile.TemporaryDirectory() as work:
    os.chdir(work)
    subprocess.run([mkraw, "sample", "icons.raw"], check=True, capture_output=True)
    subprocess.run([mkraw, "pack", "pack.raw", "--megabytes", "3"], check=True,
                   capture_output=True)
    hostile = os.fsdecode(b'<img src=x onerror=alert(1)> "q" & \'s\' \xff.raw')
    shutil.copy("icons.raw", hostile)
    driver = browser(os.path.join(work, "profile"))
    try:
        for source, name in (("icons.raw", "the sample"), ("pack.raw", "a 3 MB pack")):
            page, written = extract(source)
            check_page(driver, page, written, name)
            if screenshot and source == "icons.raw":
                driver.find_element(By.CSS_SELECTOR, "input[value=checker]").click()
                driver.execute_script("window.scrollTo(0, 0)")
                time.sleep(0.3)
                driver.save_screenshot(screenshot)
        page, written = extract(hostile)
        problems(driver)
        driver.get(url(page))
        shown = driver.find_element(By.ID, "source").text
        expect(shown == '<img src=x onerror=alert(1)> "q" & \'s\' \ufffd.raw',
               f"the hostile name shows as {shown!r}")
        expect(len(driver.find_elements(By.CSS_SELECTOR, "header img")) == 0,
               "markup from the name became an element")
        expect(driver.title.startswith('<img src=x'), f"the title is {driver.title!r}")
        # Its command names that very file, bytes that are not UTF-8 included, in a POSIX sh.
        render_all(driver, "the hostile name")
        first = driver.find_element(By.CSS_SELECTOR, ".tile")
        click(driver, first)
        driver.find_element(By.ID, "copy-command").click()
        command = driver.find_element(By.ID, "selection").get_attribute("value")
        out = os.path.abspath(tempfile.mkdtemp(dir="."))
        run = subprocess.run(["sh", "-c", command.replace(
            "kelvane-extract ", f"{shlex.quote(extractor)} --quiet -C {shlex.quote(out)} ", 1)],
            capture_output=True, cwd=out)
        made = {n for _, _, files in os.walk(out) for n in files}
        expect(run.returncode == 0 and made == {first.get_attribute("data-name")},
               f"the hostile name's command {command!r} wrote {made} ({run.stderr!r})")
        for problem in problems(driver):
            fail(f"the hostile name: {problem}")
    finally:
        driver.quit()

print(f"gallery: {failures} failures")
sys.exit(1 if failures else 0)
