#!/usr/bin/python3
"""The gallery page's size and the time until it is usable in headless Chromium, for the sample,
a generated pack of about 200 MB and one of 10,000 pictures. Prints, for each, the page's bytes
and the median of five loads of: DOMContentLoaded (the page answers), and load (every picture in
sight shown); and the median time from a filter term ("16-32") to the page drawn narrowed.

Usage: gallery_bench.py KELVANE_EXTRACT KELVANE_MKRAW [--megabytes 200] [--pictures 10000]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

extractor, mkraw = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
megabytes = sys.argv[sys.argv.index("--megabytes") + 1] if "--megabytes" in sys.argv else "200"
pictures = sys.argv[sys.argv.index("--pictures") + 1] if "--pictures" in sys.argv else "10000"

options = Options()
options.binary_location = shutil.which("chromium")
for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--window-size=1100,850"):
    options.add_argument(arg)

print(f"gallery_bench: load average {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f}")
with tempfile.TemporaryDirectory() as work:
    os.chdir(work)
    subprocess.run([mkraw, "sample", "icons.raw"], check=True, capture_output=True)
    subprocess.run([mkraw, "pack", "pack.raw", "--seed", "11", "--megabytes", megabytes],
                   check=True, capture_output=True)
    subprocess.run([mkraw, "pack", "many.raw", "--seed", "12", "--pictures", pictures,
                    "--largest", "32"],
                   check=True, capture_output=True)
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    try:
        for source, folder in (("icons.raw", "icons_img"), ("pack.raw", "pack_img"),
                               ("many.raw", "many_img")):
            subprocess.run([extractor, "--quiet", "--gallery", source], check=True,
                           capture_output=True)
            page = os.path.join(work, folder, "index.html")
            ready, loaded = [], []
            for _ in range(5):
                driver.get("about:blank")
                driver.get("file://" + page)
                timing = driver.execute_script(
                    "const n = performance.getEntriesByType('navigation')[0];"
                    "return [n.domContentLoadedEventEnd, n.loadEventEnd]")
                ready.append(timing[0])
                loaded.append(timing[1])
                time.sleep(0.1)
            filtering = []
            for text in ("16-32", "", "16-32", "", "16-32"):
                # Until the page is drawn again after the filter answered.
                filtering.append(driver.execute_async_script(
                    "const done = arguments[1];"
                    "const f = document.getElementById('filter'); f.value = arguments[0];"
                    "const t = performance.now(); f.dispatchEvent(new Event('input'));"
                    "requestAnimationFrame(() => setTimeout(() => done(performance.now() - t)))",
                    text))
            tiles = driver.execute_script(
                "return [...document.querySelectorAll('.group')]"
                ".reduce((n, g) => n + Number(g.dataset.count), 0)")
            print(f"{source}: {tiles} pictures, page {os.path.getsize(page)} bytes, "
                  f"usable after {statistics.median(ready):.0f} ms, "
                  f"loaded after {statistics.median(loaded):.0f} ms, "
                  f"a filter term {statistics.median(filtering):.0f} ms")
    finally:
        driver.quit()
