#!/usr/bin/env python3
"""kelvor-dict html read in a real browser: Debian's Chromium driven by chromium-driver through
python3-selenium, on the sample, on hostile names and on a generated dictionary of 100,000
columns. For each site: every internal link and id resolves across the whole site, the pages
pass tidy, and in the browser a user opens the index, types a column's name into the search
box, follows the first answer, finds the column's row with its uses, follows a link to a form's
page and to a neighbour table, with no message on the browser's console. Screenshots go to the
output directory.

usage: html_browser_test.py --dict KELVOR_DICT --kelvor KELVOR --generator GENERATE_LISTINGS
                            --sample DIR --out DIR [--columns N]
Exit status 0 when all is well, 1 on a failure, 77 (skipped) when a tool is missing outside CI.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
from pathlib import Path

SKIPPED = 77


def missing(what):
    message = f"html_browser_test: {what} is not installed"
    if os.environ.get("CI"):
        print(message + " (CI installs it: a failure)", file=sys.stderr)
        sys.exit(1)
    print(message + ": skipped", file=sys.stderr)
    sys.exit(SKIPPED)


try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    missing("python3-selenium")


failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)
    return condition


# ---- The link checker ----

HREF = re.compile(rb'\b(?:href|src)="([^"]*)"')
ID = re.compile(rb'\sid="([^"]*)"')


def dead_links(site):
    """Every href and src of every page that leads inside the site, resolved against the files
    and the ids of the site; every id unique on its page."""
    pages = {}
    for path in site.rglob("*"):
        if path.is_file():
            pages[path.relative_to(site).as_posix()] = path.read_bytes() if path.suffix == ".html" else b""
    ids = {}
    dead = []
    for name, text in pages.items():
        found = ID.findall(text)
        ids[name] = set(found)
        if len(found) != len(ids[name]):
            dead.append(f"{name}: an id stands twice")
    resolved = {}  # (directory, file) -> the page it names, or None
    for name, text in pages.items():
        base = os.path.dirname(name)
        for link in HREF.findall(text):
            file, _, fragment = link.partition(b"#")
            key = (base, file)
            if key not in resolved:
                text_file = file.decode()
                if text_file.startswith("data:"):
                    resolved[key] = "data"
                elif re.match(r"^[a-z]+:", text_file):
                    resolved[key] = None
                else:
                    target = os.path.normpath(os.path.join(base, urllib.parse.unquote(text_file)))
                    resolved[key] = target if target in pages else None
            target = resolved[key] if file else name
            if target == "data":
                continue
            if target is None:
                dead.append(f"{name}: {link.decode()}: no such file in the site")
            elif fragment and fragment not in ids[target]:
                dead.append(f"{name}: {link.decode()}: no such id")
    return dead, len(pages)


def tidy_errors(site, every):
    """tidy on every `every`-th page (every page for 1), warnings counted as errors."""
    pages = sorted(str(p) for p in site.rglob("*.html"))[::every]
    problems = []
    for start in range(0, len(pages), 200):
        batch = pages[start:start + 200]
        # The diagrams' SVG links are SVG 2's href, which tidy 5.6 calls proprietary.
        run = subprocess.run(["tidy", "-errors", "-q", "--gnu-emacs", "yes",
                              "--warn-proprietary-attributes", "no", *batch],
                             capture_output=True, text=True)
        if run.returncode != 0 or run.stderr:
            problems.append(run.stderr.strip()[:2000])
    return problems, len(pages)


# ---- The browser ----

def start_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ["--headless=new", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--window-size=1280,900",
                     "--user-data-dir=" + str(profile)]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


def console_messages(driver):
    return [entry["message"] for entry in driver.get_log("browser")]


def no_alert(driver):
    try:
        driver.switch_to.alert
        return False
    except NoAlertPresentException:
        return True


def search(driver, text):
    """Types into the search box; returns the answers' links and the milliseconds until they
    showed."""
    box = driver.find_element(By.CSS_SELECTOR, "form.search input")
    box.clear()
    began = time.monotonic()
    box.send_keys(text)
    WebDriverWait(driver, 10).until(
        lambda d: d.find_elements(By.CSS_SELECTOR, ".answers a, .answers p"))
    shown = (time.monotonic() - began) * 1000
    return driver.find_elements(By.CSS_SELECTOR, ".answers a"), shown


def answer_ms(driver, text):
    """Milliseconds from a name put into the search box to its answers shown, measured in the
    page: the chunk of the index it needs loaded included."""
    return driver.execute_async_script("""
        const [text, done] = arguments;
        const box = document.querySelector("form.search input");
        const answers = document.querySelector(".answers");
        box.value = "";
        box.dispatchEvent(new Event("input"));
        const began = performance.now();
        new MutationObserver((changes, observer) => {
          if (answers.querySelector("a, p")) {
            observer.disconnect();
            done(performance.now() - began);
          }
        }).observe(answers, {childList: true, subtree: true});
        box.value = text;
        box.dispatchEvent(new Event("input"));
    """, text)


def walk(driver, site, column, out, label):
    """The user's walk: index, search, the column's row, a form's page, a neighbour table."""
    driver.get((site / "index.html").as_uri())
    check(driver.find_element(By.TAG_NAME, "h1").text == "Data dictionary", f"{label}: index title")
    driver.save_screenshot(str(out / f"{label}-1-index.png"))
    started = time.monotonic()
    print(f"{label}: the answers to {column[:3]!r} shown {answer_ms(driver, column[:3]):.1f} ms "
          f"after it was put in the box")
    answers, ms = search(driver, column.lower())
    print(f"{label}: search for {column!r} answered in {ms:.0f} ms (typing included)")
    if not check(answers, f"{label}: no answer for {column}"):
        return
    check(answers[0].text == column, f"{label}: first answer {answers[0].text!r}, not {column!r}")
    driver.save_screenshot(str(out / f"{label}-2-search.png"))
    answers[0].click()
    WebDriverWait(driver, 10).until(lambda d: "#c-" in d.current_url)
    anchor = urllib.parse.urlparse(driver.current_url).fragment
    row = driver.find_element(By.ID, anchor)
    check(row.find_element(By.TAG_NAME, "th").text == column, f"{label}: the row of {column}")
    tables = row.find_elements(By.CSS_SELECTOR, "td a[href*='table/']")
    check(tables, f"{label}: the row of {column} names its tables")
    driver.save_screenshot(str(out / f"{label}-3-column.png"))
    # The column's row in its first table, with where else it is used.
    tables[0].click()
    WebDriverWait(driver, 10).until(lambda d: "/table/" in d.current_url)
    row = driver.find_element(By.ID, urllib.parse.urlparse(driver.current_url).fragment)
    check(row.find_element(By.TAG_NAME, "th").text == column, f"{label}: the table's row of {column}")
    driver.save_screenshot(str(out / f"{label}-4-table.png"))
    table_url = driver.current_url
    forms = driver.find_elements(By.CSS_SELECTOR, "table.columns a[href*='form/']")
    if check(forms, f"{label}: a form on the table's page"):
        name = forms[0].text
        forms[0].click()
        WebDriverWait(driver, 10).until(lambda d: "/form/" in d.current_url)
        check(driver.find_element(By.TAG_NAME, "h1").text == "Form " + name, f"{label}: form page")
        driver.save_screenshot(str(out / f"{label}-5-form.png"))
    driver.get(table_url)
    # A neighbour table through the diagram: its node's link in the SVG, named as in the list
    # beside it.
    neighbours = driver.find_elements(By.CSS_SELECTOR, "figure.diagram svg a")
    if check(neighbours, f"{label}: a neighbour table in the diagram"):
        href = driver.execute_script(
            "return new URL(arguments[0].getAttribute('href'), document.baseURI).href",
            neighbours[0])
        listed = [a.text for a in driver.find_elements(By.CSS_SELECTOR, "figure.diagram ul a")
                  if a.get_attribute("href") == href]
        check(listed, f"{label}: the diagram's {href} in the list beside it")
        name = listed[0] if listed else ""
        driver.execute_script("arguments[0].dispatchEvent(new MouseEvent('click', "
                              "{bubbles: true, cancelable: true, view: window}))", neighbours[0])
        WebDriverWait(driver, 10).until(
            lambda d: d.find_element(By.TAG_NAME, "h1").text == "Table " + name)
        driver.save_screenshot(str(out / f"{label}-6-neighbour.png"))
    print(f"{label}: the walk took {time.monotonic() - started:.1f} s")


def hostile_walk(driver, site, out):
    """Names made of markup and script: shown as text, nothing run."""
    driver.get((site / "index.html").as_uri())
    answers, _ = search(driver, "</scr")
    check([a.text for a in answers] == ["</scrip>", "</script"], f"hostile: answers {[a.text for a in answers]}")
    driver.save_screenshot(str(out / "hostile-1-search.png"))
    answers[0].click()
    WebDriverWait(driver, 10).until(lambda d: "#c-" in d.current_url)
    driver.find_element(By.CSS_SELECTOR, "td a[href*='table/']").click()
    WebDriverWait(driver, 10).until(lambda d: "/table/" in d.current_url)
    heading = driver.find_element(By.TAG_NAME, "h1").text
    check(heading == "Table <b>&\"\\\u2401\u2554", f"hostile: heading {heading!r}")
    code = driver.find_element(By.TAG_NAME, "code").text
    check(code == "<script>alert(1)</script> --> '\" \\ \u2550", f"hostile: expression {code!r}")
    check(not driver.find_elements(By.CSS_SELECTOR, "main b, main script, main i"), "hostile: markup made")
    check(no_alert(driver), "hostile: a script ran")
    driver.save_screenshot(str(out / "hostile-2-table.png"))


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(map(str, command))}: status {result.returncode}: {result.stderr}")
    return result


def make_site(arguments, directory):
    began = time.monotonic()
    run([arguments.dict, "html"], cwd=directory)
    return directory / "kelvor-html", time.monotonic() - began


def interrupted_run(arguments, directory, site):
    """A run ended by SIGTERM half way leaves the previous site whole and nothing beside it."""
    before = sorted(p.relative_to(site).as_posix() for p in site.rglob("*") if p.is_file())
    run = subprocess.Popen([arguments.dict, "html"], cwd=directory, stderr=subprocess.PIPE)
    time.sleep(0.3)
    run.send_signal(signal.SIGTERM)
    run.wait()
    check(run.returncode in (-signal.SIGTERM, 0), f"interrupted run: status {run.returncode}")
    left = [p.name for p in directory.iterdir() if p.name.startswith(".kelvor-html.")]
    check(not left, f"interrupted run: left {left}")
    after = sorted(p.relative_to(site).as_posix() for p in site.rglob("*") if p.is_file())
    check(after == before, "interrupted run: the site changed")
    print(f"interrupted run: status {run.returncode}, the site as it was, nothing left beside it")


def hostile_files(directory):
    directory.mkdir(parents=True, exist_ok=True)
    column, script = b"</scrip>", b"</script"
    table = b'<b>&"\\\x01\xc9'
    expression = b"<script>alert(1)</script> --> '\" \\ \xcd"
    (directory / "kelvor1.dat").write_bytes(
        b'"' + column + b'","TEXT    "," 10","' + expression + b'"\r\n"' + script +
        b'","TEXT    "," 10"," "\r\n')
    (directory / "kelvor2.dat").write_bytes(
        b'"' + column + b'","' + table + b'","K"\r\n"' + column + b'","cust    "," "\r\n"' +
        script + b'","CUST    ","<"\r\n"' + script + b'","' + table + b'"," "\r\n')
    (directory / "forms.lod").write_bytes(b'"F&<i>-->","' + column + b'"," "\r\n')
    (directory / "reports.lod").write_bytes(b'"R\'"\x7f\x1b[mX","' + script + b'"," "\r\n')


def middle_column(directory):
    lines = (directory / "kelvor1.dat").read_bytes().split(b"\r\n")
    return lines[len(lines) // 2][1:9].decode().rstrip()


def measure(arguments):
    """For the benchmark: the largest page's load and a search's answer, in milliseconds."""
    global profile
    profile = Path(tempfile.mkdtemp(prefix="kelvor-html-chromium."))
    site = Path(arguments.measure).resolve()
    driver = start_browser()
    try:
        driver.get((site / "index.html").as_uri())
        for start in [arguments.name[:1], arguments.name[:3], arguments.name]:
            print(f"answers to {start!r} shown {answer_ms(driver, start):.1f} ms after it was put in the box")
        for attempt in range(2):
            began = time.monotonic()
            driver.get((site / arguments.largest).as_uri())
            loaded = (time.monotonic() - began) * 1000
            shown = driver.execute_script(
                "const t = performance.getEntriesByType('navigation')[0];"
                "return [t.domContentLoadedEventEnd, t.loadEventEnd];")
            print(f"the largest page, {arguments.largest}: driver.get {loaded:.0f} ms, DOM ready "
                  f"{shown[0]:.0f} ms, loaded {shown[1]:.0f} ms after navigation started")
        check(not console_messages(driver), f"console: {console_messages(driver)}")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    return 1 if failures else 0


def main():
    global profile
    parser = argparse.ArgumentParser()
    for option in ["--dict", "--kelvor", "--generator", "--sample", "--out"]:
        parser.add_argument(option)
    parser.add_argument("--columns", type=int, default=100000)
    parser.add_argument("--measure", help="a site to time the largest page and a search on")
    parser.add_argument("--name", help="with --measure: a name to search for")
    parser.add_argument("--largest", help="with --measure: the largest page")
    arguments = parser.parse_args()
    if arguments.measure:
        return measure(arguments)
    for tool, package in [("chromium", "chromium"), ("chromedriver", "chromium-driver"),
                          ("tidy", "tidy")]:
        if shutil.which(tool) is None:
            missing(f"{tool} (Debian package {package})")
    out = Path(arguments.out).resolve()
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    profile = Path(tempfile.mkdtemp(prefix="kelvor-html-chromium."))

    sample = out / "sample"
    sample.mkdir()
    for name in ["kelvor1.dat", "kelvor2.dat", "forms.lod", "reports.lod"]:
        shutil.copy(Path(arguments.sample) / name, sample / name)
    hostile = out / "hostile"
    hostile_files(hostile)
    # The generated dictionary's tens of thousands of pages go to memory when they can: they
    # are written, read and removed once, and a shared disk makes that slow for no purpose.
    scratch = Path(tempfile.mkdtemp(prefix="kelvor-html-test.",
                                    dir="/dev/shm" if os.access("/dev/shm", os.W_OK) else None))
    generated = scratch / "generated"
    began = time.monotonic()
    run([arguments.generator, str(arguments.columns), str(generated)])
    run(["setsid", arguments.kelvor], cwd=generated, stdin=subprocess.DEVNULL)
    print(f"generated: {arguments.columns} columns listed and run through kelvor in "
          f"{time.monotonic() - began:.1f} s")

    sites = {}
    for label, directory, every in [("sample", sample, 1), ("hostile", hostile, 1),
                                    ("generated", generated, 25)]:
        site, seconds = make_site(arguments, directory)
        sites[label] = site
        began = time.monotonic()
        dead, files = dead_links(site)
        check(not dead, f"{label}: dead links: {dead[:10]}")
        linked = time.monotonic()
        problems, checked = tidy_errors(site, every)
        check(not problems, f"{label}: tidy: {problems[:3]}")
        print(f"{label}: html took {seconds:.2f} s; {files} files, links checked in all "
              f"({linked - began:.1f} s), tidy on {checked} pages ({time.monotonic() - linked:.1f} s)")
        if label == "generated":
            interrupted_run(arguments, directory, site)

    began = time.monotonic()
    driver = start_browser()
    print(f"browser started in {time.monotonic() - began:.1f} s")
    try:
        walk(driver, sites["sample"], "INVTOTAL", out, "sample")
        check(not console_messages(driver), f"sample: console: {console_messages(driver)}")
        hostile_walk(driver, sites["hostile"], out)
        check(not console_messages(driver), f"hostile: console: {console_messages(driver)}")
        walk(driver, sites["generated"], middle_column(generated), out, "generated")
        check(not console_messages(driver), f"generated: console: {console_messages(driver)}")
        largest = max(sites["generated"].rglob("*.html"), key=lambda p: p.stat().st_size)
        began = time.monotonic()
        driver.get(largest.as_uri())
        print(f"generated: the largest page ({largest.stat().st_size} bytes, "
              f"{largest.relative_to(sites['generated'])}) loaded in "
              f"{(time.monotonic() - began) * 1000:.0f} ms")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f"html_browser_test: {len(failures)} failures", file=sys.stderr)
        return 1
    print("html_browser_test: every check passed; screenshots in " + str(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
