#!/usr/bin/env python3
"""Head office's page in a real headless Chromium, against a real
totem-office on a real Mosquitto, with three stations' real agents whose
displays are simulators: the login, the board, a station, proposing,
approving and rejecting, the alerts and the audit trail; and what must be
refused: a lecture user proposing, an auteur publishing alone, a valideur
approving their own proposal, a form without its token.

Usage: office_test.py --agent PATH --sim PATH --office PATH [unittest options]
"""
import argparse
import os
import re
import sys
import unittest

import axe
from fixture import Browser, FeedServer, Workspace, run_tests, wait_for
from office_fixture import Broker, Client, Office, Station, password
from page_view import (DRAWN_BUT_HIDDEN, OUT_OF_ITS_BOX, SIDEWAYS, SIZES, keep_screenshot, read_drawing,
                       replace_text, set_size, wire_codes)

STATIONS = {"st-nord-1": "com1", "st-nord-2": "com2", "st-sud-1": "com3"}
USERS = {"lea": "lecture", "paul": "auteur", "claire": "valideur", "marc": "valideur",
         "ana": "admin"}
START = {"sp98": "1,850", "go": "1,650"}
# The name the south's settings give it (station_name); the others give none.
SOUTH_NAME = "Relais du Sud – Cassis"
# The API's codes, which people must never read on the page: the states of
# a sign, of a set at its station, of a proposal, a station's presence, the
# audit's actions; and what a script shows when a value is missing.
WIRE_CODES = ["drift", "rejected", "failed", "pending", "offline", "no_answer", "in_step",
              "no_desired", "applied", "sending", "superseded", "cancelled", "unknown", "online",
              "cleared", "approved", "published", "withdrawn", "proposal", "approval",
              "rejection", "withdrawal", "report", "status", "wanted", "group", "none", "null",
              "undefined", "NaN", "[object Object]"]
# Panels and banners, which are not drawn when they have nothing to say.
PANELS = ".panneau-alertes, .bandeau-erreur, .erreur, .effet-bloc, .message, .actions, .sauts"
RED = ["180", "35", "24"]  # style.css's --mauvais
# The south reads the national feed: one competitor near it, GO ten
# centimes cheaper (its gap +6,5 %, beyond head office's 5 %).
SOUTH_PDV = "13260001"


def feed_xml():
    def pdv(id, lat, go, sp98):
        return (f'<pdv id="{id}" latitude="{lat}" longitude="553000" cp="13260" pop="R">'
                f'<prix nom="Gazole" maj="2027-01-04 07:00:00" valeur="{go}"/>'
                f'<prix nom="SP98" maj="2027-01-04 07:00:00" valeur="{sp98}"/></pdv>\n')
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<pdv_liste>\n'
            + pdv(SOUTH_PDV, "4321000", "1.650", "1.850")
            + pdv("13260002", "4321500", "1.550", "1.840") + "</pdv_liste>\n")


class OfficePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Workspace()
        cls.broker = Broker(cls.work, list(STATIONS))
        cls.feed = FeedServer(feed_xml)
        south = ("[declaration]", f'pdv_id = "{SOUTH_PDV}"', f'source = "{cls.feed.url}"',
                 "[competitors]")
        cls.stations = {name: Station(cls.work, cls.broker, name, port,
                                      label=SOUTH_NAME if name == "st-sud-1" else None,
                                      settings=south if name == "st-sud-1" else ())
                        for name, port in STATIONS.items()}
        cls.office = Office(cls.work, cls.broker, USERS, 'offline_after = "2s"\n')
        for s in cls.stations.values():
            s.agent.show("totem", START)
        admin = Client(cls.office)
        admin.login("ana")
        # Nothing is asked of them yet: their signs are "sans consigne".
        wait_for(lambda: admin.call("GET", "/api/v1/board")[1]["counts"]["no_desired"] == 3,
                 "the office sees the three stations", 30)
        for name in ("st-nord-1", "st-nord-2"):
            admin.call("POST", f"/api/v1/stations/{name}/group", {"group": "nord"})
        admin.call("POST", "/api/v1/stations/st-sud-1/group", {"group": "sud"})
        cls.browser = Browser(cls.work)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.office.stop()
        for s in cls.stations.values():
            s.stop()
        cls.feed.stop()
        cls.broker.stop()
        cls.work.remove()

    def setUp(self):
        self.driver = self.browser.driver
        self.driver.delete_all_cookies()
        set_size(self.driver, SIZES[1])

    def tearDown(self):
        # The page runs under its own Content-Security-Policy without errors
        # (refusals it was asked to provoke are answers, not script errors).
        errors = [e["message"] for e in self.driver.get_log("browser")
                  if e["level"] == "SEVERE" and "status of 4" not in e["message"]]
        self.assertEqual(errors, [])

    # What the user does and sees.
    def css(self, selector):
        return self.driver.find_elements("css selector", selector)

    def text(self, selector):
        found = self.css(selector)
        return found[0].text.replace("\u00a0", " ") if found else ""

    def open(self, hash_=""):
        self.driver.get(f"{self.office.url}/{hash_}")

    def login(self, user, secret=None):
        self.open()
        form_shown = lambda: self.css("#connexion-formulaire input[name=user]")[0].is_displayed()
        wait_for(lambda: form_shown() or self.text("#qui-nom"), "the login form or a session")
        if not form_shown():  # someone is still logged in: they log out first
            self.css("#deconnexion")[0].click()
            wait_for(form_shown, "the login form after logging out")
        form = self.css("#connexion-formulaire")[0]
        replace_text(form.find_element("css selector", "input[name=user]"), user)
        replace_text(form.find_element("css selector", "input[name=password]"),
                     secret if secret is not None else password(user))
        self.css("#connexion-valider")[0].click()

    def logged_in(self, user):
        self.login(user)
        wait_for(lambda: self.text("#qui-nom") == user, f"{user} logged in")

    def board_line(self, station):
        found = self.css(f'li.ligne-station[data-station="{station}"]')
        return found[0] if found else None

    def propose(self, targets, prices):
        self.open("#/proposer")
        wait_for(lambda: self.css("#proposer-formulaire"), "the form to propose")
        form = self.css("#proposer-formulaire")[0]
        replace_text(form.find_element("css selector", "input[name=targets]"), targets)
        for product, price in prices.items():
            replace_text(form.find_element("css selector", f"input[name={product}]"), price)
        self.css("#voir-effet")[0].click()
        wait_for(lambda: "afficheur" in self.text(".resume-effet"), "the impact shown")
        impact = self.text("#effet")  # blanks as typed
        self.css("#proposer")[0].click()
        wait_for(lambda: self.css(".proposition[data-proposition]"), "the proposal shown")
        return self.css(".proposition")[0].get_attribute("data-proposition"), impact

    def fetch(self, path, fields):
        """A POST from the page's own script, as a form of the page: the
        status and the JSON body."""
        return self.driver.execute_async_script("""
            const [path, fields, done] = arguments;
            const api = await import('/api.js');
            await api.loadSession();
            try { done([200, await api.post(path, fields)]); }
            catch (e) { done([e.status, {error: e.code, message: e.message}]); }""", path, fields)

    # The tests.
    def test_login_then_the_board_with_its_counts_and_filters(self):
        self.login("paul", "pas le bon")
        wait_for(lambda: self.css("#connexion-erreur")[0].is_displayed(), "the refusal shown")
        self.assertIn("incorrect", self.text("#connexion-erreur"))
        self.logged_in("paul")
        wait_for(lambda: self.board_line("st-sud-1"), "the board")
        # One count per state, the fleet's states, adding up to the stations.
        wait_for(lambda: self.text("#resume") == "3 stations sur 3", "three stations")
        counts = {c.get_attribute("data-etat"): int(c.find_element("css selector", "strong").text)
                  for c in self.css(".compte")}
        self.assertEqual(set(counts), {"drift", "rejected", "failed", "pending", "offline",
                                       "no_answer", "in_step", "no_desired"})
        self.assertEqual(sum(counts.values()), 3)
        # The south's prices never change in these tests: what it shows.
        line = self.board_line("st-sud-1").text.replace("\u00a0", " ")
        self.assertIn("SP98 1,850", line)
        self.assertIn("sud", line)
        # Beside its id, the name its settings give it; none for the others.
        self.assertEqual(self.board_line("st-sud-1").find_element("css selector", ".nom-station").text,
                         SOUTH_NAME)
        self.assertEqual(self.board_line("st-nord-1").find_elements("css selector", ".nom-station"), [])
        # The group filter: the south's station alone.
        select = self.css("select[name=groupe]")[0]
        select.find_element("css selector", 'option[value="sud"]').click()
        wait_for(lambda: len(self.css("li.ligne-station")) == 1 and self.board_line("st-sud-1"),
                 "only the south")
        for size in SIZES:
            set_size(self.driver, size)
            keep_screenshot(self.driver, f"siege-{size[0]}-tableau")
        select.find_element("css selector", 'option[value=""]').click()
        # A station's page shows its sign drawn as the station's page does.
        self.open("#/station/st-sud-1")
        wait_for(lambda: read_drawing(self.driver, "totem"), "the drawing")
        wait_for(lambda: f"Station st-sud-1 · {SOUTH_NAME}" in [e.text for e in self.css("h2")],
                 "the station's name in its page's title")
        drawn, preview = read_drawing(self.driver, "totem")
        self.assertEqual((drawn["sp98"], drawn["go"], drawn["sp95"]), ("1,850", "1,650", ""))
        self.assertFalse(preview)
        for size in SIZES:
            set_size(self.driver, size)
            keep_screenshot(self.driver, f"siege-{size[0]}-station")

    def test_the_board_shows_each_stations_gap_to_the_local_median_and_filters_by_it(self):
        self.logged_in("lea")
        gap = lambda: (self.board_line("st-sud-1") and self.board_line("st-sud-1").find_elements(
            "css selector", ".ecart-local.loin"))
        wait_for(gap, "the south's gap to its local median", 30)
        self.assertEqual(gap()[0].text.replace("\u00a0", " "), "GO +6,5 % de la moyenne locale")
        self.assertEqual(self.board_line("st-nord-1").find_elements("css selector", ".ecart-local"), [])
        wait_for(lambda: "écart à la moyenne locale, GO +6,5 %" in self.text(".panneau-alertes"),
                 "its alert")
        self.css("#filtre-loin")[0].click()
        wait_for(lambda: [l.get_attribute("data-station") for l in self.css("li.ligne-station")]
                 == ["st-sud-1"], "only the station far from its local median")

    def test_a_proposal_goes_out_only_once_a_second_person_approves_it(self):
        self.logged_in("paul")
        before = {n: len(s.accepted()) for n, s in self.stations.items()}
        pid, impact = self.propose("groupe:nord", {"sp98": "1,899"})
        # What it would change, before anyone decides.
        self.assertIn("2 afficheurs changent sur 2", impact)
        self.assertIn("attendront la validation", impact)
        self.assertIn("en attente", self.text(".proposition"))
        # Neither the author's page nor a forged call publishes it.
        self.assertFalse(self.css('.proposition form[data-action="approve"]'))
        status, body = self.fetch(f"/api/v1/proposals/{pid}/publish", {})
        self.assertEqual((status, body["error"]), (403, "needs_approval"))
        self.assertEqual({n: len(s.accepted()) for n, s in self.stations.items()}, before)
        for size in SIZES:
            set_size(self.driver, size)
            keep_screenshot(self.driver, f"siege-{size[0]}-proposition")

        self.logged_in("claire")
        self.open(f"#/propositions/{pid}")
        wait_for(lambda: self.css('.proposition form[data-action="approve"] button'), "approve")
        self.css('.proposition form[data-action="approve"] button')[0].click()
        wait_for(lambda: "publiée" in self.text(".proposition"), "published")
        for name in ("st-nord-1", "st-nord-2"):
            wait_for(lambda: any("SP98 1,899" in a for a in self.stations[name].accepted()),
                     f"{name}'s display takes the prices", 30)
            # A box left empty is « inchangé »: the sign keeps its GO.
            self.assertEqual(self.stations[name].accepted()[-1], "SP98 1,899  GO 1,650")
        self.assertFalse(any("1,899" in a for a in self.stations["st-sud-1"].accepted()))
        self.open()
        wait_for(lambda: "1,899" in self.board_line("st-nord-1").text, "the board shows it", 30)

    def test_the_valideur_sees_what_the_stations_guard_would_hold_back(self):
        self.logged_in("paul")
        # A typo out of the plausible band, at one station: past the jumps'
        # question at the author's, then the valideur's warning.
        self.open("#/proposer")
        wait_for(lambda: self.css("#proposer-formulaire"), "the form to propose")
        form = self.css("#proposer-formulaire")[0]
        replace_text(form.find_element("css selector", "input[name=targets]"), "st-nord-2")
        replace_text(form.find_element("css selector", "input[name=sp98]"), "7,810")
        self.css("#voir-effet")[0].click()
        held = "st-nord-2 : SP98 7,810 € : hors de la plage plausible 0,500–3,500 €"
        wait_for(lambda: held in self.text(".retenus"), "the guard's warning in the impact")
        self.css("#proposer")[0].click()
        wait_for(lambda: self.css("#confirmation[open]") or self.css(".proposition[data-proposition]"),
                 "the jumps' question or the proposal")
        if self.css("#confirmation[open]"):
            self.css("#confirmation-oui")[0].click()
        wait_for(lambda: self.css(".proposition[data-proposition]"), "the proposal shown")
        pid = self.css(".proposition")[0].get_attribute("data-proposition")

        self.logged_in("claire")
        self.open(f"#/propositions/{pid}")
        wait_for(lambda: self.css('.proposition form[data-action="approve"] button'), "approve")
        self.assertIn(held, self.text(".proposition .retenus"))
        self.assertIn("l’approbation les confirme", self.text(".proposition .retenus"))
        self.css('.proposition form[data-action="approve"] button')[0].click()
        wait_for(lambda: "publiée" in self.text(".proposition"), "published")
        # The approval carried the confirmation: the station lets it through.
        wait_for(lambda: any("SP98 7,810" in a for a in self.stations["st-nord-2"].accepted()),
                 "st-nord-2's display takes the confirmed price", 30)

    def test_a_valideur_rejects_and_the_author_cannot_decide(self):
        self.logged_in("marc")
        pid, _ = self.propose("st-sud-1", {"go": "1,699"})
        # A valideur's own proposal: no approve button, and the call refused.
        self.assertFalse(self.css('.proposition form[data-action="approve"]'))
        status, body = self.fetch(f"/api/v1/proposals/{pid}/approve", {})
        self.assertEqual((status, body["error"]), (403, "own_proposal"))
        self.logged_in("claire")
        self.open(f"#/propositions/{pid}")
        wait_for(lambda: self.css('.proposition form[data-action="reject"]'), "reject")
        form = self.css('.proposition form[data-action="reject"]')[0]
        form.find_element("css selector", "input[name=reason]").send_keys("GO trop haut")
        form.find_element("css selector", "button").click()
        wait_for(lambda: "refusée" in self.text(".proposition"), "rejected")
        self.assertFalse(any("1,699" in a for a in self.stations["st-sud-1"].accepted()))

    def test_a_lecture_user_cannot_propose(self):
        self.logged_in("lea")
        wait_for(lambda: self.board_line("st-sud-1"), "the board")
        self.assertFalse(self.css("#menu-proposer")[0].is_displayed())
        status, body = self.fetch("/api/v1/proposals", {"targets": "toutes", "sp98": "1,111"})
        self.assertEqual((status, body["error"]), (403, "forbidden"))

    def test_a_form_without_its_token_is_refused(self):
        self.logged_in("paul")
        # A real form of the page's origin, with the session's cookie and
        # without its token: what a forged form would send.
        self.driver.execute_script("""
            const f = document.createElement('form');
            f.method = 'post'; f.action = '/api/v1/proposals';
            for (const [k, v] of [['targets', 'toutes'], ['sp98', '1,111']]) {
              const i = document.createElement('input'); i.name = k; i.value = v; f.append(i);
            }
            document.body.append(f); f.submit();""")
        wait_for(lambda: "csrf" in self.driver.page_source, "the refusal")
        self.assertIn("jeton de formulaire absent", self.driver.page_source)
        client = Client(self.office)
        client.login("claire")
        status, listed = client.call("GET", "/api/v1/proposals")
        self.assertFalse(any(p["prices"].get("sp98") == "1,111" for p in listed["proposals"]))

    def test_an_offline_station_raises_an_alert_and_the_audit_shows_it_all(self):
        station = self.stations["st-sud-1"]
        station.agent.stop()  # it says "offline" as it goes
        try:
            self.logged_in("lea")
            wait_for(lambda: "hors ligne" in self.text(".panneau-alertes"), "the alert", 30)
            self.assertIn("st-sud-1", self.text(".panneau-alertes"))
            # Its sign was asked nothing: the station's absence is its own.
            wait_for(lambda: "station hors ligne" in self.board_line("st-sud-1").text,
                     "the station shown away")
            for size in SIZES:
                set_size(self.driver, size)
                keep_screenshot(self.driver, f"siege-{size[0]}-alerte")
            self.open("#/audit")
            wait_for(lambda: self.css('table.audit tr[data-action="status"]'), "the trail")
            self.assertIn("st-sud-1", self.text("table.audit"))
            for size in SIZES:
                set_size(self.driver, size)
                keep_screenshot(self.driver, f"siege-{size[0]}-audit")
            status, csv = Client(self.office).call("GET", "/api/v1/audit.csv")
            self.assertEqual(status, 401)  # the export too needs a session
            client = Client(self.office)
            client.login("lea")
            status, csv = client.call("GET", "/api/v1/audit.csv")
            self.assertEqual(status, 200)
            self.assertTrue(csv.startswith("at_utc,at_local,user,action"))
            self.assertIn(",status,,st-sud-1,,,,,,,,,offline", csv)
        finally:
            station.start_agent()

    def page_problems(self, name):
        """At each size: what sticks out sideways or of its box, what is drawn that should
        not be, the codes shown as text, axe's violations; the screenshot."""
        found = []
        for size in SIZES:
            set_size(self.driver, size)
            seen = (self.driver.execute_script(SIDEWAYS) + self.driver.execute_script(OUT_OF_ITS_BOX)
                    + self.driver.execute_script(DRAWN_BUT_HIDDEN, PANELS)
                    + wire_codes(self.driver, WIRE_CODES) + axe.violations(self.driver))
            found += [f"{name} at {size[1]}x{size[2]}: {p}" for p in seen]
            keep_screenshot(self.driver, f"siege-{size[0]}-page-{name}")
        set_size(self.driver, SIZES[1])
        return found

    def test_every_page_fits_both_screens_shows_only_words_and_passes_axe(self):
        problems = []
        self.open()
        wait_for(lambda: self.css("#connexion-formulaire input[name=user]")[0].is_displayed(),
                 "the login form")
        problems += self.page_problems("connexion")
        self.assertFalse(self.css("#menu")[0].is_displayed())
        self.assertFalse(self.css("#deconnexion")[0].is_displayed())

        self.logged_in("paul")
        wait_for(lambda: self.board_line("st-nord-2") and self.text("#resume"), "the board")
        # The south is never asked anything: said once, in words.
        south = self.board_line("st-sud-1").text
        self.assertIn("rien demandé", south)
        self.assertNotIn("voulu", south)
        problems += self.page_problems("tableau")
        self.open("#/station/st-nord-2")
        wait_for(lambda: read_drawing(self.driver, "totem"), "the station's drawing")
        problems += self.page_problems("station")

        # The form: its boxes say nothing that could be taken for a price, the
        # force box says what it does, an effect of nothing is said as such.
        self.open("#/proposer")
        wait_for(lambda: self.css("#proposer-formulaire"), "the form to propose")
        form = self.css("#proposer-formulaire")[0]
        placeholders = [b.get_attribute("placeholder") for b in
                        form.find_elements("css selector", ".prix input")]
        self.assertFalse([p for p in placeholders if p and p[0].isdigit()], placeholders)
        self.assertIn("Forcer", form.find_element("css selector", "label.case").text)
        replace_text(form.find_element("css selector", "input[name=targets]"), "st-nord-2")
        client = Client(self.office)
        client.login("lea")
        shown = client.call("GET", "/api/v1/stations/st-nord-2")[1]["displays"][0]["shown"]
        replace_text(form.find_element("css selector", "input[name=sp98]"), shown["sp98"])
        self.css("#voir-effet")[0].click()
        wait_for(lambda: "afficheur" in self.text(".resume-effet"), "the impact shown")
        self.assertTrue(self.text(".resume-effet").startswith("Aucun afficheur ne change sur 1"),
                        self.text(".resume-effet"))
        problems += self.page_problems("proposer")
        pid, impact = self.propose("st-nord-2", {"sp98": "", "go": "1,675"})
        self.assertIn("1 afficheur change sur 1", impact)
        self.assertIn("attendront la validation", impact)
        self.assertIn("attendent la validation", self.text(".proposition"))
        problems += self.page_problems("proposition")
        self.open("#/propositions")
        wait_for(lambda: self.css(f'.proposition[data-proposition="{pid}"]'), "the proposals")
        problems += self.page_problems("propositions")

        self.logged_in("claire")
        self.open(f"#/propositions/{pid}")
        wait_for(lambda: self.css('.proposition form[data-action="approve"] button'), "approve")
        problems += self.page_problems("validation")
        self.css('.proposition form[data-action="approve"] button')[0].click()
        wait_for(lambda: "publiée" in self.text(".proposition"), "published")
        self.assertNotIn("validation", self.text(".proposition"))
        problems += self.page_problems("publiee")

        # The sign took it: the board says so, and not in the colour of a fault.
        self.open()
        wait_for(lambda: "1,675" in self.board_line("st-nord-2").text, "the board shows it", 30)
        message = wait_for(lambda: self.css('li[data-station="st-nord-2"] .message'),
                           "the station's message")[0]
        colour = message.value_of_css_property("color")
        self.assertNotEqual(re.findall(r"[0-9]+", colour)[:3], RED, f"{message.text}: {colour}")
        problems += self.page_problems("tableau-apres")

        self.open("#/audit")
        wait_for(lambda: self.css('table.audit tr[data-action="report"]'), "the trail")
        problems += self.page_problems("audit")

        # The station's own page, at each size: axe alone (its layout has
        # tests of its own).
        self.driver.get(self.stations["st-nord-2"].agent.url + "/")
        wait_for(lambda: read_drawing(self.driver, "totem"), "the station page's drawing")
        for size in SIZES:
            set_size(self.driver, size)
            problems += [f"station page at {size[1]}x{size[2]}: {p}"
                         for p in axe.violations(self.driver)]
            keep_screenshot(self.driver, f"station-{size[0]}-axe")
        self.assertFalse(problems, "\n" + "\n".join(problems))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--office", required=True)
    args, rest = parser.parse_known_args()
    Office.program = args.office
    sys.argv = [sys.argv[0]] + rest
    return run_tests(OfficePage)


if __name__ == "__main__":
    sys.exit(main())
