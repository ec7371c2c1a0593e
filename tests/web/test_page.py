"""The station page in a real browser: headless Chromium driven by
Selenium against a server the tests start. A screenshot of each view is
saved with the run's outputs (passes.png, sky.png, map.png, detail.png).

Skipped, with the reason, only where Chromium, its driver or Selenium is
missing (Debian: chromium, chromium-driver, python3-selenium).
"""
import calendar
import math
import os
import shutil
import tempfile
import time
import urllib.parse

import pytest

from conftest import Rotctld, Server, out_path, vxpass, json_lines

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
if not (os.path.exists(CHROMIUM) and os.path.exists(DRIVER)):
    pytest.skip("chromium or chromedriver is not installed (Debian: chromium chromium-driver)",
                allow_module_level=True)
webdriver = pytest.importorskip("selenium.webdriver", reason="Selenium is not installed (Debian: python3-selenium)")
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

WIDTH, HEIGHT = 1280, 800
WAIT_S = 30
# The browser's zone: nine hours east of UTC, no summer time, so that a
# time shown in UTC and one shown in the browser's zone differ.
BROWSER_ZONE = "Asia/Tokyo"
ZONE_HOURS = 9


@pytest.fixture(scope="module")
def page_server():
    s = Server()
    yield s
    s.stop()


@pytest.fixture(scope="module")
def browser():
    profile = tempfile.mkdtemp(prefix="zorvex-chromium-")
    opts = webdriver.ChromeOptions()
    for a in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile):
        opts.add_argument(a)
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")
    opts.binary_location = CHROMIUM
    opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    d = webdriver.Chrome(service=Service(DRIVER), options=opts)
    d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                      {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
    d.execute_cdp_cmd("Emulation.setTimezoneOverride", {"timezoneId": BROWSER_ZONE})
    d.set_script_timeout(WAIT_S)
    yield d
    d.quit()
    shutil.rmtree(profile, ignore_errors=True)


def wait(d, what, timeout=WAIT_S):
    return WebDriverWait(d, timeout, poll_frequency=0.1).until(lambda d: what(d))


def severe(d):
    return [e for e in d.get_log("browser") if e["level"] == "SEVERE"]


def open_page(d, server, query=""):
    d.get(server.url("/" + query))
    wait(d, lambda d: d.execute_script("return document.body.dataset.ready") == "1")
    wait(d, lambda d: d.find_element(By.ID, "passes").get_attribute("data-loaded"))


def table_passes(d):
    return d.execute_script("return [...document.querySelectorAll('#passes tbody tr')].map(r => r.pass)")


def strip_order(passes):
    return [{k: v for k, v in p.items() if k != "order"} for p in passes]


def test_the_page_loads_without_a_console_error(browser, page_server):
    open_page(browser, page_server, "?station=Greenwich")
    assert severe(browser) == []
    assert browser.find_element(By.ID, "clock").text.startswith("2018-01-21 17:0")
    # Readable at 1280 x 800: nothing wider than the window.
    assert browser.execute_script("return document.documentElement.scrollWidth") <= WIDTH
    browser.save_screenshot(out_path("passes.png"))


def test_the_pass_list_is_the_apis_and_the_planners(browser, page_server):
    open_page(browser, page_server, "?station=Greenwich&min-el=10")
    request = browser.find_element(By.ID, "passes").get_attribute("data-request")
    params = urllib.parse.parse_qs(urllib.parse.urlparse(request).query)
    assert params["station"] == ["Greenwich"] and params["min-el"] == ["10"]
    api = page_server.json(request)["passes"]
    assert strip_order(table_passes(browser)) == api
    cli = json_lines(vxpass("--from", params["from"][0], "--days", params["days"][0], "--station", "Greenwich",
                            "--min-el", "10", "--format", "json"))
    assert api == cli
    # The cells show the rows' values.
    first = browser.find_elements(By.CSS_SELECTOR, "#passes tbody tr")[0].find_elements(By.TAG_NAME, "td")
    assert first[0].text == api[0]["satellite"]
    assert first[5].text == "%d\u00b0" % round(api[0]["tca_el"])
    # The countdown counts to the next AOS on the server's clock.
    countdown, server_now_ms = browser.execute_script(
        "return import('/js/api.js').then(m => [document.getElementById('countdown').textContent,"
        " m.clock.now().getTime()])")
    first_aos = params["from"][0].replace("Z", ".000Z")
    nxt = min(p["aos"] for p in api if p["aos"] > first_aos)
    aos_ms = calendar.timegm(time.strptime(nxt[:19], "%Y-%m-%dT%H:%M:%S")) * 1000 + int(nxt[20:23])
    parts = [int(x) for x in countdown.split(":")]
    shown = parts[-1] + 60 * parts[-2] + (3600 * parts[-3] if len(parts) == 3 else 0)
    assert abs(shown - (aos_ms - server_now_ms) / 1000) <= 1.5


def test_filters_and_sorting(browser, page_server):
    open_page(browser, page_server, "?station=Parkes")
    before = browser.find_element(By.ID, "passes").get_attribute("data-loaded")
    Select(browser.find_element(By.ID, "f-sat")).select_by_visible_text("NOAA 19")
    wait(browser, lambda d: d.find_element(By.ID, "passes").get_attribute("data-loaded") != before)
    loaded = browser.find_element(By.ID, "passes").get_attribute("data-loaded")
    rows = strip_order(table_passes(browser))
    assert rows == page_server.json(loaded)["passes"]
    assert {p["satellite"] for p in rows} == {"NOAA 19"} and {p["station"] for p in rows} == {"Parkes"}
    browser.find_element(By.ID, "f-visible").click()
    wait(browser, lambda d: d.find_element(By.ID, "passes").get_attribute("data-loaded") != loaded)
    assert all(p["visible_start"] for p in table_passes(browser))

    Select(browser.find_element(By.ID, "f-sat")).select_by_index(0)
    browser.find_element(By.ID, "f-visible").click()
    wait(browser, lambda d: "visible" not in d.find_element(By.ID, "passes").get_attribute("data-loaded"))
    header = browser.find_element(By.CSS_SELECTOR, "#passes th[data-key='tca_el'] button")
    header.click()
    els = [p["tca_el"] for p in table_passes(browser)]
    assert els == sorted(els) and len(els) > 10
    assert browser.find_element(By.CSS_SELECTOR, "#passes th[data-key='tca_el']").get_attribute("aria-sort") == "ascending"
    header.click()
    assert [p["tca_el"] for p in table_passes(browser)] == sorted(els, reverse=True)
    assert severe(browser) == []


def live_dots(d):
    return d.execute_script("""
        const out = {};
        for (const g of document.querySelectorAll('#sky-picture g.live-sat')) {
          const c = g.querySelector('circle');
          out[g.dataset.satellite] = [Number(c.getAttribute('cx')), Number(c.getAttribute('cy'))];
        }
        return out;""")


def test_the_sky_moves_live(browser, page_server):
    open_page(browser, page_server, "?station=Greenwich")
    browser.find_element(By.ID, "tab-sky").click()
    wait(browser, lambda d: "NOAA 19" in live_dots(d))
    first = live_dots(browser)
    time.sleep(2.5)
    second = live_dots(browser)
    # A low satellite moves across the sky between two reads; a
    # geostationary one stays.
    assert math.dist(first["NOAA 19"], second["NOAA 19"]) > 1.0
    assert math.dist(first["METEOSAT-10 (MSG-3)"], second["METEOSAT-10 (MSG-3)"]) < 0.5
    # Where the chart's stated projection puts the position the API gives.
    positions = page_server.json("/api/positions?station=Greenwich")
    view = next(s["views"][0] for s in positions["satellites"] if s["satellite"] == "METEOSAT-10 (MSG-3)")
    ring = browser.execute_script("""const r = document.querySelector('#sky-picture #ring-0');
        return [r.getAttribute('cx'), r.getAttribute('cy'), r.getAttribute('r')].map(Number);""")
    rad = ring[2] * (90 - view["el"]) / 90
    x = ring[0] + rad * math.sin(math.radians(view["az"]))
    y = ring[1] - rad * math.cos(math.radians(view["az"]))
    assert math.dist((x, y), second["METEOSAT-10 (MSG-3)"]) < 1.0
    # The chart holds the pass in progress and the next one; the side list
    # the satellites above the horizon.
    drawn = browser.find_elements(By.CSS_SELECTOR, "#sky-picture g.pass")
    assert len(drawn) >= 2
    # A satellite whose pass is drawn has its pass's colour, and no second name.
    noaa = browser.execute_script("""
        const pass = [...document.querySelectorAll('#sky-picture g.pass')]
          .find(g => / NOAA 19: /.test(g.querySelector('title').textContent));
        const dot = document.querySelector('#sky-picture g.live-sat[data-satellite="NOAA 19"]');
        return [pass.getAttribute('stroke'), dot.querySelector('circle').getAttribute('fill'),
                dot.querySelectorAll('text').length];""")
    assert noaa[0] == noaa[1] and noaa[2] == 0
    # Read in one script: the page rebuilds the list every second, so rows
    # found in one call may be gone by the next.
    names = browser.execute_script(
        "return [...document.querySelectorAll('#sky-up tbody tr')].map(r => r.dataset.satellite);")
    assert "NOAA 19" in names and "METEOSAT-10 (MSG-3)" in names
    assert browser.find_element(By.ID, "rotator").text.startswith("None:")
    assert severe(browser) == []
    browser.save_screenshot(out_path("sky.png"))


def test_the_map_shows_the_stations_and_satellites(browser, page_server):
    open_page(browser, page_server)
    browser.find_element(By.ID, "tab-map").click()
    wait(browser, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#map-picture g.map-sat")) > 0)
    stations = browser.execute_script(
        "return [...document.querySelectorAll('#map-picture g.station title')].map(t => t.textContent)")
    assert stations == [s["station"] for s in page_server.json("/api/stations")["stations"]]
    dots = browser.find_elements(By.CSS_SELECTOR, "#map-picture g.map-sat")
    assert len(dots) == len(page_server.json("/api/satellites")["satellites"])
    tracked = browser.find_elements(By.CSS_SELECTOR, "#map-picture g.satellite-geometry")
    assert 1 <= len(tracked) <= 6
    assert len(browser.find_elements(By.CSS_SELECTOR, "#map-picture path.night-level")) == 4
    assert severe(browser) == []
    browser.save_screenshot(out_path("map.png"))


def test_choosing_a_pass_shows_its_detail(browser, page_server):
    open_page(browser, page_server, "?station=Greenwich&min-el=20")
    rows = browser.find_elements(By.CSS_SELECTOR, "#passes tbody tr")
    row = next(r for r in rows if not r.get_attribute("data-aos").startswith("2018-01-21T17:00:00"))
    chosen = browser.execute_script("return arguments[0].pass", row)
    row.click()
    wait(browser, lambda d: d.find_element(By.ID, "view-detail").is_displayed())
    title = browser.find_element(By.ID, "detail-title")
    assert title.text == "%s over %s" % (chosen["satellite"], chosen["station"])
    wait(browser, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#track tbody tr")) > 0)
    base = {"from": chosen_from(browser), "days": "1", "min-el": "20", "sat": chosen["satellite"],
            "station": chosen["station"], "aos": chosen["aos"], "step": "10"}
    api = page_server.json("/api/track?" + urllib.parse.urlencode(base))["rows"]
    times = browser.execute_script("return [...document.querySelectorAll('#track tbody tr')].map(r => r.dataset.time)")
    assert times == [r["time"] for r in api]
    assert len(browser.find_elements(By.CSS_SELECTOR, "#detail-picture g.pass")) == 1
    # The visible part is shaded in the table.
    shaded = browser.execute_script(
        "return [...document.querySelectorAll('#track tbody tr.visible')].map(r => r.dataset.time)")
    if chosen["visible_start"]:
        assert shaded == [r["time"] for r in api if chosen["visible_start"] <= r["time"] <= chosen["visible_end"]]
    else:
        assert shaded == []
    # Doppler of a frequency: the downlink column of the API.
    browser.find_element(By.ID, "t-freq").send_keys("437.8")
    browser.find_element(By.CSS_SELECTOR, "#track-form button").click()
    wait(browser, lambda d: "Downlink" in d.find_element(By.CSS_SELECTOR, "#track thead").text)
    api = page_server.json("/api/track?" + urllib.parse.urlencode({**base, "freq": "437.8"}))["rows"]
    cells = browser.execute_script(
        "return [...document.querySelectorAll('#track tbody tr')].map(r => r.lastElementChild.textContent)")
    assert cells == [str(int(r["downlink_hz"])) for r in api]
    assert severe(browser) == []
    browser.save_screenshot(out_path("detail.png"))


def chosen_from(d):
    q = urllib.parse.urlparse(d.find_element(By.ID, "passes").get_attribute("data-request")).query
    return urllib.parse.parse_qs(q)["from"][0]


def test_usable_with_the_keyboard(browser, page_server):
    open_page(browser, page_server, "?station=Greenwich")
    tab = browser.find_element(By.ID, "tab-passes")
    tab.send_keys(Keys.ARROW_RIGHT)
    assert browser.switch_to.active_element.get_attribute("id") == "tab-sky"
    assert browser.find_element(By.ID, "view-sky").is_displayed()
    browser.switch_to.active_element.send_keys(Keys.ARROW_LEFT)
    assert browser.find_element(By.ID, "view-passes").is_displayed()
    first = browser.find_elements(By.CSS_SELECTOR, "#passes tbody tr")[0]
    first.send_keys(Keys.ARROW_DOWN)
    second = browser.switch_to.active_element
    assert second.get_attribute("data-key") == browser.find_elements(By.CSS_SELECTOR, "#passes tbody tr")[1].get_attribute("data-key")
    second.send_keys(Keys.ENTER)
    wait(browser, lambda d: d.find_element(By.ID, "view-detail").is_displayed())
    assert browser.switch_to.active_element.get_attribute("id") == "detail-title"
    browser.switch_to.active_element.send_keys(Keys.ESCAPE)
    wait(browser, lambda d: d.find_element(By.ID, "view-passes").is_displayed())
    assert browser.switch_to.active_element.get_attribute("id") == "tab-passes"
    assert severe(browser) == []


def test_the_rotator_is_shown_where_its_daemon_says(browser):
    """A server reading hamlib's dummy rotator (--rotctld): the sky view
    names the position and marks it where the chart's projection puts
    it; when the daemon goes, it says so."""
    rot = Rotctld()
    server = Server("--rotctld", rot.address)
    try:
        rot.point(30.0, 12.0)
        open_page(browser, server, "?station=Greenwich")
        browser.find_element(By.ID, "tab-sky").click()
        text = lambda d: d.find_element(By.ID, "rotator").text
        # The server reads the daemon on its own beat, so the first reading
        # the page shows may be one taken while the dummy was still turning
        # (29.96 is written "30.0"): wait for the mark to come to rest.
        def mark_and_expected(d):
            mark, ring = d.execute_script("""
                const c = document.querySelector('#sky-picture g.rotator-mark circle');
                const r = document.querySelector('#sky-picture #ring-0');
                if (!c || !r) return [null, null];
                return [[c.getAttribute('cx'), c.getAttribute('cy')].map(Number),
                        [r.getAttribute('cx'), r.getAttribute('cy'), r.getAttribute('r')].map(Number)];""")
            if mark is None:
                return None, None
            rad = ring[2] * (90 - 12.0) / 90
            return mark, (ring[0] + rad * math.sin(math.radians(30.0)), ring[1] - rad * math.cos(math.radians(30.0)))

        def at_rest(d):
            mark, expected = mark_and_expected(d)
            return mark is not None and math.dist(mark, expected) < 0.05

        try:
            wait(browser, at_rest)
        except Exception:
            mark, expected = mark_and_expected(browser)
            pytest.fail("the rotator's mark at %s, where the projection puts (30, 12) at %s" % (mark, expected))
        assert text(browser) == "Az 30.0\u00b0, El 12.0\u00b0 (%s)" % rot.address
        assert severe(browser) == []
        browser.save_screenshot(out_path("sky-rotator.png"))
        rot.stop()
        wait(browser, lambda d: text(d).startswith(rot.address + ":"))
        assert "error" in browser.find_element(By.ID, "rotator").get_attribute("class")
        assert browser.find_elements(By.CSS_SELECTOR, "#sky-picture g.rotator-mark") == []
    finally:
        server.stop()
        rot.stop()


def utc_plus(iso, hours):
    """An API time rounded to the second and moved by `hours`, as the
    page writes it: "YYYY-MM-DD HH:MM:SS"."""
    t = calendar.timegm(time.strptime(iso[:19], "%Y-%m-%dT%H:%M:%S")) + math.floor(float(iso[19:-1] or 0) + 0.5) + hours * 3600
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(t))


def test_times_in_the_browsers_zone(browser, page_server):
    """UTC by default whatever the browser's zone; the zone chosen (or
    ?zone=local) moves every time the page writes, and names it."""
    open_page(browser, page_server, "?station=Greenwich")
    first = browser.find_elements(By.CSS_SELECTOR, "#passes tbody tr")[0]
    api = browser.execute_script("return arguments[0].pass", first)
    cell = lambda d: d.find_elements(By.CSS_SELECTOR, "#passes tbody tr")[0].find_elements(By.TAG_NAME, "td")[2].text
    assert cell(browser) == utc_plus(api["aos"], 0)
    assert browser.find_element(By.ID, "clock-zone").text == "UTC"
    Select(browser.find_element(By.ID, "f-zone")).select_by_value("local")
    assert cell(browser) == utc_plus(api["aos"], ZONE_HOURS)
    assert browser.find_element(By.ID, "clock-zone").text == "GMT+9"
    assert browser.find_element(By.CSS_SELECTOR, "#passes th[data-key='aos']").text == "AOS (GMT+9)"
    assert browser.find_element(By.ID, "clock").text.startswith("2018-01-22 02:0")
    assert "GMT+9." in browser.find_element(By.ID, "passes-status").text

    # The address chooses it too; the detail's times follow.
    open_page(browser, page_server, "?station=Greenwich&zone=local")
    assert cell(browser) == utc_plus(api["aos"], ZONE_HOURS)
    row = browser.find_elements(By.CSS_SELECTOR, "#passes tbody tr")[1]
    chosen = browser.execute_script("return arguments[0].pass", row)
    row.click()
    wait(browser, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#track tbody tr")) > 0)
    facts = browser.find_element(By.ID, "detail-facts").text
    assert utc_plus(chosen["aos"], ZONE_HOURS) + " GMT+9" in facts
    assert browser.find_element(By.CSS_SELECTOR, "#track thead").text.startswith("Time (GMT+9)")
    first_time = browser.find_element(By.CSS_SELECTOR, "#track tbody tr td").text
    assert first_time == utc_plus(chosen["aos"], ZONE_HOURS)[11:]
    Select(browser.find_element(By.ID, "f-zone")).select_by_value("utc")
    assert browser.find_element(By.CSS_SELECTOR, "#track tbody tr td").text == utc_plus(chosen["aos"], 0)[11:]
    assert severe(browser) == []
