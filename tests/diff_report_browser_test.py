#!/usr/bin/python3
"""The report page of kelvane-diff --report in a real browser: headless Chromium, driven through
ChromeDriver.

Usage: diff_report_browser_test.py KELVANE_DIFF KELVANE_EXTRACT KELVANE_MKRAW [SCREENSHOT.png]

An extraction of the sample with two pictures edited and one removed, compared with the sample
under a name that holds markup, quotes and bytes that are not UTF-8: the page loads from file://
with no request refused or failed and no error on the console, shows a card for each difference
(before, after and the mask of a changed picture, each loaded, and the figures), the slider
shows more or less of the new picture, the filters by change and width narrow the cards, the
keys go from card to card and hide the masks, the theme switches between light and dark, and
the name is shown as text. Then 1,000 changed pictures of a generated pack: every card is there,
and the time until the page is usable (its script run and the pictures in view shown) is
printed. With a fourth argument, a screenshot of the sample's page is saved there.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

try:
    from PIL import Image
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    print("python3-selenium or python3-pil is not installed")
    sys.exit(77)
if not shutil.which("chromium") or not shutil.which("chromedriver"):
    print("chromium or chromium-driver is not installed")
    sys.exit(77)

differ, extractor, mkraw = (os.path.abspath(a) for a in sys.argv[1:4])
screenshot = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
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


def url(path):
    return "file://" + urllib.parse.quote(os.fsencode(os.path.abspath(path)))


def problems(driver):
    """Requests that failed or left the file, and errors on the console, since the last call."""
    found = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        params = message["params"]
        if message["method"] == "Network.requestWillBeSent":
            if not params.get("documentURL", "").startswith("file://"):
                continue
            address = params["request"]["url"]
            if not address.startswith(("file://", "data:")):
                found.append("a request left the page: " + address)
        if message["method"] == "Network.loadingFailed" and "file://" in str(params):
            found.append(params.get("errorText", "failed") + " " + params.get("blockedReason", ""))
    for entry in driver.get_log("browser"):
        if entry["level"] in ("SEVERE", "WARNING"):
            found.append(entry["message"])
    return found


def compare(before, after, page):
    """kelvane-diff --report: the differences its --json gives."""
    run = subprocess.run([differ, "--json", "--report", page, "--", before, after],
                         capture_output=True)
    expect(run.returncode == 1, f"kelvane-diff exits {run.returncode}: {run.stderr!r}")
    return [json.loads(line) for line in run.stdout.decode().splitlines()
            if json.loads(line)["type"] == "difference"]


def edit(path, pixels):
    """Turns `pixels` (x, y) of a PNG file red."""
    with Image.open(path) as image:
        image = image.convert("RGBA")
        for xy in pixels:
            image.putpixel(xy, (255, 0, 0, 255))
        image.save(path)


def usable(driver, everything=False):
    """The page loaded and its script run, and its pictures in view (or all of them) shown."""
    return driver.execute_script(
        "const seen = Array.from(document.images).filter(i => arguments[0] ||"
        "  (i.getBoundingClientRect().top < innerHeight && i.getBoundingClientRect().bottom > 0"
        "   && i.offsetWidth > 0));"
        "return document.readyState === 'complete' && seen.length > 0 &&"
        " seen.every(i => i.complete && i.naturalWidth > 0) &&"
        " document.getElementById('shown').textContent !== ''", everything)


def load(driver, page):
    problems(driver)
    start = time.monotonic()
    driver.get(url(page))
    while not usable(driver) and time.monotonic() - start < 20:
        time.sleep(0.01)
    return time.monotonic() - start


with tempfile.TemporaryDirectory() as work:
    os.chdir(work)
    hostile = os.fsdecode(b'<img src=x onerror=alert(1)> "q" \xff.raw')
    subprocess.run([mkraw, "sample", hostile], check=True, capture_output=True)
    subprocess.run([extractor, "--quiet", "--", hostile], capture_output=True)
    folder = os.fsdecode(os.fsencode(hostile)[:-4] + b"_img")
    shutil.copytree(folder, "edited")
    pngs = sorted(n for n in os.listdir("edited") if n.endswith(".png"))
    edit(os.path.join("edited", pngs[0]), [(1, 1), (2, 3)])
    edit(os.path.join("edited", pngs[1]), [(0, 0)])
    os.remove(os.path.join("edited", pngs[2]))
    differences = compare(hostile, "edited", "page.html")
    changed = [d for d in differences if d["change"] == "changed"]
    expect(len(changed) == 2 and len(differences) == 3, f"differences: {differences}")

    profile = tempfile.mkdtemp()
    driver = browser(profile)
    try:
        took = load(driver, "page.html")
        driver.execute_script("window.scrollTo(0, document.body.scrollHeight)")
        time.sleep(0.3)
        driver.execute_script("window.scrollTo(0, 0)")
        expect(usable(driver, True), "the page's pictures did not all load")
        for problem in problems(driver):
            fail("sample page: " + problem)
        cards = driver.find_elements(By.CSS_SELECTOR, ".card")
        expect(len(cards) == len(differences), f"{len(cards)} cards for {len(differences)}")
        for card in cards:
            if card.get_attribute("data-change") != "changed":
                continue
            for role in ("before", "after", "mask"):
                expect(len(card.find_elements(By.CSS_SELECTOR, f"figure.{role} img")) == 1,
                       f"a changed card without its {role} picture")
            expect("pixel" in card.find_element(By.TAG_NAME, "h2").text, "no figures shown")
        # The name shown as text, nothing of it taken for markup.
        title = driver.find_element(By.TAG_NAME, "h1").text
        expect(title.startswith('<img src=x onerror=alert(1)> "q" \ufffd.raw'), f"title {title!r}")
        expect(driver.execute_script("return document.querySelectorAll('h1 *').length") == 0,
               "the name made elements")
        # The slider shows the new picture from the left up to it.
        widths = driver.execute_script("""
            const card = document.querySelector('.card.changed');
            const slider = card.querySelector('.slider');
            const over = card.querySelector('.over');
            const under = card.querySelector('.under');
            const seen = [];
            for (const value of [0, 100, 25]) {
              slider.value = value;
              slider.dispatchEvent(new Event('input'));
              seen.push(over.offsetWidth / under.offsetWidth);
            }
            return seen;""")
        expect(abs(widths[0]) < 0.02 and abs(widths[1] - 1) < 0.02 and abs(widths[2] - .25) < .05,
               f"the slider gives {widths}")
        shown = "return Array.from(document.querySelectorAll('.card')).filter(c => !c.hidden)" \
                ".map(c => c.dataset.change + ':' + c.dataset.width)"
        every = driver.execute_script(shown)
        driver.find_element(By.CSS_SELECTOR, "#changes input[value=changed]").click()
        expect(driver.execute_script(shown) == [c for c in every if c.startswith("removed")],
               "unticking changed leaves " + str(driver.execute_script(shown)))
        driver.find_element(By.CSS_SELECTOR, "#changes input[value=changed]").click()
        width = every[0].split(":")[1]
        driver.execute_script(
            "const s = document.getElementById('width'); s.value = arguments[0];"
            " s.dispatchEvent(new Event('change'))", width)
        expect(driver.execute_script(shown) == [c for c in every if c.endswith(":" + width)],
               "the width filter leaves " + str(driver.execute_script(shown)))
        driver.execute_script(
            "const s = document.getElementById('width'); s.value = '';"
            " s.dispatchEvent(new Event('change'))")
        # The keys.
        body = driver.find_element(By.TAG_NAME, "body")
        body.send_keys("j")
        first = driver.execute_script("return document.activeElement.id")
        driver.switch_to.active_element.send_keys("j")
        second = driver.execute_script("return document.activeElement.id")
        expect((first, second) == ("d0", "d1"), f"j goes to {first}, then {second}")
        driver.switch_to.active_element.send_keys("m")
        expect(driver.execute_script("return document.body.classList.contains('no-masks')"),
               "m did not hide the masks")
        driver.switch_to.active_element.send_keys("m")
        # Light and dark.
        theme = driver.find_element(By.ID, "theme")
        grounds = []
        for _ in range(2):
            theme.click()
            grounds.append(driver.execute_script(
                "return [document.documentElement.dataset.theme,"
                " getComputedStyle(document.body).backgroundColor]"))
        expect(grounds[0][0] == "light" and grounds[1][0] == "dark" and
               grounds[0][1] != grounds[1][1], f"the themes give {grounds}")
        theme.click()
        for problem in problems(driver):
            fail("sample page, used: " + problem)
        print(f"report: the sample's page usable after {took:.3f} s")
        if screenshot:
            shutil.copyfile(hostile, "icons.raw")
            compare("icons.raw", "edited", "shot.html")
            load(driver, "shot.html")
            driver.execute_script(
                "const s = document.querySelector('.card.changed .slider'); s.value = 40;"
                " s.dispatchEvent(new Event('input'))")
            driver.save_screenshot(screenshot)

        # 1,000 changed pictures: one pixel of each of a pack's first 1,000 PNG files.
        subprocess.run([mkraw, "pack", "pack.raw", "--pictures", "1200", "--largest", "64"],
                       check=True, capture_output=True)
        subprocess.run([extractor, "--quiet", "pack.raw"], capture_output=True)
        shutil.copytree("pack_img", "pack_edited")
        names = sorted(n for n in os.listdir("pack_edited") if n.endswith(".png"))[:1000]
        for name in names:
            edit(os.path.join("pack_edited", name), [(0, 0)])
        many = compare("pack.raw", "pack_edited", "many.html")
        count = sum(1 for d in many if d["change"] == "changed")
        expect(count == 1000, f"{count} pictures changed, not 1,000")
        took = load(driver, "many.html")
        expect(usable(driver), "the page of 1,000 pictures did not load")
        for problem in problems(driver):
            fail("page of 1,000: " + problem)
        cards = driver.execute_script("return document.querySelectorAll('.card').length")
        expect(cards == len(many), f"{cards} cards for {len(many)} differences")
        print(f"report: 1,000 changed pictures ({os.path.getsize('many.html'):,} bytes) usable "
              f"after {took:.3f} s")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)

print(f"report: {failures} failures")
sys.exit(1 if failures else 0)
