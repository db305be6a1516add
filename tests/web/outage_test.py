#!/usr/bin/env python3
"""The agent's page when things go wrong, in a real headless Chromium, on a
phone (390x844) and a desk's screen (1280x800): an agent that stops
answering, a set refused or not acknowledged and then overtaken by one the
sign accepts, and an agent that reports trouble on /healthz.

Usage: outage_test.py --agent PATH --sim PATH [unittest options]
"""
import datetime
import http.client
import http.server
import json
import os
import re
import sys
import threading
import time
import unittest

from fixture import Agent, Browser, SimulatedDisplay, Workspace, run_tests, wait_for
from page_view import SIZES, keep_screenshot, outside_first_screen, read_drawing, replace_text, set_size

REFERENCE = {"sp98": "1,850", "sp95": "1,800", "super": "1,750", "go": "1,650",
             "gpl": "0,950", "go_froid": "1,700"}


class HealthStandIn:
    """A loopback HTTP server in front of a real agent that answers
    /healthz itself, as the test sets it, and passes every other request to
    the agent unchanged. It tries the page's reaction to what the agent's
    /healthz says; it says nothing of when the agent says it."""

    def __init__(self, agent_url):
        self.health = (200, {"status": "ok"})
        self.target = agent_url.removeprefix("http://")
        stand_in = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self):
                if self.path == "/healthz":
                    status, body = stand_in.health
                    self.reply(status, [("Content-Type", "application/json")], json.dumps(body).encode())
                    return
                length = int(self.headers.get("Content-Length") or 0)
                data = self.rfile.read(length) if length else None
                upstream = http.client.HTTPConnection(stand_in.target, timeout=30)
                try:
                    # The Host and Origin headers stay the browser's: the
                    # agent checks them as it would without us.
                    upstream.request(self.command, self.path, body=data, headers=dict(self.headers))
                    r = upstream.getresponse()
                    headers = [(k, v) for k, v in r.getheaders()
                               if k.lower() not in ("connection", "transfer-encoding", "content-length")]
                    self.reply(r.status, headers, r.read())
                finally:
                    upstream.close()

            def reply(self, status, headers, body):
                self.send_response(status)
                for k, v in headers:
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)

            do_GET = do_POST = do_DELETE = answer

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(timeout=5)


def minutes_between(start, end):
    """The "HH:MM" of every minute from `start` to `end` (local times)."""
    out = set()
    t = start.replace(second=0, microsecond=0)
    while t <= end:
        out.add(t.strftime("%H:%M"))
        t += datetime.timedelta(minutes=1)
    return out


class OutageTest(unittest.TestCase):
    def setUp(self):
        self.work = Workspace()
        self.addCleanup(self.work.remove)

    def start(self, displays):
        """The agent for `displays`, and a browser."""
        agent = Agent(Workspace.agent, self.work, displays)
        self.addCleanup(agent.stop)
        browser = Browser(self.work)
        self.addCleanup(browser.quit)
        self.driver = browser.driver
        self.addCleanup(self.no_script_errors)
        return agent

    def no_script_errors(self):
        # Refused and unanswered requests are what these tests make.
        errors = [e["message"] for e in self.driver.get_log("browser")
                  if e["level"] == "SEVERE" and "Failed to load resource" not in e["message"]]
        self.assertEqual(errors, [])

    def sim(self, port, *options):
        sim = SimulatedDisplay(Workspace.sim, self.work, port, *options)
        self.addCleanup(sim.stop)
        return sim

    def part(self, display, selector):
        return self.driver.find_element("css selector", f'section[data-afficheur="{display}"] {selector}')

    def test_a_silent_agent_leaves_a_greyed_drawing_with_its_time(self):
        self.sim("com1")
        agent = self.start({"totem": "com1"})
        agent.show("totem", REFERENCE)
        set_size(self.driver, SIZES[0])
        # The page's last answer comes after it is loaded and before the agent
        # stops; it may come before the test sees the drawing, in the minute
        # before.
        heard = datetime.datetime.now()
        self.driver.get(agent.url + "/")
        wait_for(lambda: read_drawing(self.driver, "totem") == (REFERENCE, False), "the page shows the sign")
        agent.stop()
        stopped = datetime.datetime.now()

        note = lambda: self.part("totem", ".note-perime")
        wait_for(lambda: note().is_displayed(), "the page says its information is old")
        for size in SIZES:
            with self.subTest(size=size[0]):
                set_size(self.driver, size)
                found = re.fullmatch(r"Dernière information à ([0-9]{2}:[0-9]{2}) : l’agent ne répond pas\.",
                                     note().text)
                self.assertIsNotNone(found, note().text)
                self.assertIn(found.group(1), minutes_between(heard, stopped))
                drawing = self.part("totem", "svg.panneau")
                self.assertIn("grayscale(1)", drawing.value_of_css_property("filter"))
                card = 'section[data-afficheur="totem"]'
                self.assertEqual(outside_first_screen(self.driver, {
                    "note": f"{card} .note-perime", "drawing": f"{card} svg.panneau"}), [])
                # Still the last prices known, never a blank sign.
                self.assertEqual(read_drawing(self.driver, "totem"), (REFERENCE, False))
                keep_screenshot(self.driver, f"{size[0]}-agent-muet")

    def point(self, name, at):
        """Makes the port `name` the simulator linked as `at`, in one step:
        the name never lacks a simulator, which would send the agent to a
        real serial port."""
        fresh = os.path.join(self.work.ports, f".{name}.new")
        os.symlink(os.readlink(os.path.join(self.work.ports, at)), fresh)
        os.rename(fresh, os.path.join(self.work.ports, name))

    def test_a_failure_message_goes_once_a_later_set_is_on_the_sign(self):
        self.sim("com5", "--silence")
        self.sim("com6")
        self.point("com1", "com5")
        agent = self.start({"totem": "com1"})
        feedback = lambda: self.part("totem", ".retour")
        for size in SIZES:
            with self.subTest(size=size[0]):
                set_size(self.driver, size)
                self.driver.get(agent.url + "/")
                wait_for(lambda: self.part("totem", 'input[name="sp98"]'), "the card is shown")

                # The display does not answer; then it does, and takes a
                # later set.
                self.point("com1", "com5")
                self.type_and_send({"sp98": "1,851"})
                wait_for(lambda: "échec" in feedback().text, "the page says the set failed")
                self.assertIn("erreur", feedback().get_attribute("class"))
                self.point("com1", "com6")
                agent.show("totem", dict(REFERENCE, sp98="1,852"))
                wait_for(lambda: feedback().text == "", "the failure is no longer news")

                # The agent refuses what the line cannot carry, even forced.
                self.type_and_send({"sp98": "1,8é3"})
                wait_for(lambda: self.driver.find_element("id", "confirmation").get_attribute("open") is not None,
                         "the page asks first")
                self.driver.find_element("id", "confirmation-oui").click()
                wait_for(lambda: "erreur" in feedback().get_attribute("class") and feedback().text,
                         "the page shows the refusal")
                refusal = feedback().text
                keep_screenshot(self.driver, f"{size[0]}-refus")
                agent.show("totem", dict(REFERENCE, sp98="1,854"))
                wait_for(lambda: feedback().text == "", f"the refusal « {refusal} » goes")
                self.assertEqual(read_drawing(self.driver, "totem")[0]["sp98"], "1,854")

    def type_and_send(self, prices):
        for product, text in prices.items():
            replace_text(self.part("totem", f'input[name="{product}"]'), text)
        self.part("totem", "button.afficher").click()

    def test_the_page_shows_what_healthz_reports_while_it_lasts(self):
        self.sim("com1")
        agent = self.start({"totem": "com1"})
        agent.show("totem", REFERENCE)
        stand_in = HealthStandIn(agent.url)
        self.addCleanup(stand_in.stop)
        banner = lambda: self.driver.find_element("id", "alerte")
        self.driver.get(stand_in.url + "/")
        wait_for(lambda: read_drawing(self.driver, "totem") == (REFERENCE, False), "the page shows the sign")
        self.assertFalse(banner().is_displayed())

        reason = "journal : disque plein (système : No space left on device)"
        stand_in.health = (503, {"status": "unavailable", "reason": reason})
        wait_for(lambda: banner().is_displayed(), "the banner appears")
        for size in SIZES:
            with self.subTest(size=size[0]):
                set_size(self.driver, size)
                self.driver.execute_script("window.scrollTo(0, 0)")
                self.assertIn(f"L’agent signale un problème : {reason}.", banner().text)
                self.assertEqual(outside_first_screen(self.driver, {"banner": "#alerte"}), [])
                keep_screenshot(self.driver, f"{size[0]}-journal-indisponible")
        # The rest of the page goes on working meanwhile.
        self.assertEqual(read_drawing(self.driver, "totem"), (REFERENCE, False))

        stand_in.health = (200, {"status": "ok"})
        wait_for(lambda: not banner().is_displayed(), "the banner goes once /healthz is ok")


if __name__ == "__main__":
    # The browser's times and ours, in one zone.
    os.environ.setdefault("TZ", "Europe/Paris")
    time.tzset()
    sys.exit(run_tests(OutageTest))
