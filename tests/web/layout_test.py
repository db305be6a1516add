#!/usr/bin/env python3
"""The agent's page on a phone (390x844, touch) and on a desk's screen
(1280x800), in a real headless Chromium, against a real totem-agent: what
the first screen holds, nothing to scroll sideways, the pending line and its
preview, the date box. Screenshots go to the build's test artefacts.

Usage: layout_test.py --agent PATH --sim PATH [unittest options]
"""
import os
import sys
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains

from fixture import Agent, Browser, SimulatedDisplay, Workspace, run_tests, wait_for
from page_view import (SIDEWAYS, SIZES, keep_screenshot, outside_first_screen, read_drawing,
                       set_size, tap)

REFERENCE = {"sp98": "1,850", "sp95": "1,800", "super": "1,750", "go": "1,650",
             "gpl": "0,950", "go_froid": "1,700"}
# Due far ahead, so it waits in the list for the whole test: two of the six
# prices change.
LATER = dict(REFERENCE, sp98="1,919", go="1,669")
LATER_AT = "2099-01-01T06:00:00+01:00"


class LayoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Workspace()
        cls.sims = [SimulatedDisplay(Workspace.sim, cls.work, "com1"),
                    SimulatedDisplay(Workspace.sim, cls.work, "com2", "--silence")]
        cls.agent = Agent(Workspace.agent, cls.work, {"totem": "com1", "piste": "com2"})
        cls.agent.show("totem", REFERENCE)
        status, _, _ = cls.agent.request("POST", "/api/v1/displays/totem/price-sets",
                                         {"prices": LATER, "at": LATER_AT})
        assert status == 201, status
        # A display that does not answer: a failed set, tried again later.
        cls.agent.request("POST", "/api/v1/displays/piste/price-sets?wait=10",
                          {"prices": REFERENCE})
        cls.browser = Browser(cls.work)
        cls.driver = cls.browser.driver

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.agent.stop()
        for sim in cls.sims:
            sim.stop()
        cls.work.remove()

    def tearDown(self):
        errors = [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    def load(self, size):
        set_size(self.driver, size)
        self.driver.get(self.agent.url + "/")
        wait_for(lambda: self.drawing("totem") == (REFERENCE, False), "the page shows the sign")
        wait_for(lambda: all(self.part(d, ".journal tbody td.trame") for d in ("totem", "piste"))
                 and "depuis" in self.part("piste", ".etat").text,
                 "both journals and states are read")

    def card(self, display):
        return self.driver.find_element("css selector", f'section[data-afficheur="{display}"]')

    def part(self, display, selector):
        return self.card(display).find_element("css selector", selector)

    def drawing(self, display):
        return read_drawing(self.driver, display)

    @staticmethod
    def first_lines(display):
        card = f'section[data-afficheur="{display}"]'
        return {"drawing": f"{card} svg.panneau", "state": f"{card} .etat",
                "next change": f"{card} .prochain"}

    def summary(self):
        """(display, text) of each line of the summary on top."""
        return [tuple(x) for x in self.driver.execute_script(
            "return [...document.querySelectorAll('#sommaire a')].map((a) => [a.dataset.vers, a.innerText]);")]

    def test_each_display_starts_with_its_sign_state_and_next_change(self):
        for size in SIZES:
            with self.subTest(size=size[0]):
                self.load(size)
                # The first display, as the page opens.
                self.assertEqual(outside_first_screen(self.driver, self.first_lines("totem")), [])
                self.assertRegex(self.part("totem", ".etat").text, r"^OK depuis [0-9]{2}:[0-9]{2}")
                self.assertEqual(self.part("totem", ".prochain").text,
                                 "Prochain changement : le 01/01/2099 à 06:00 — "
                                 "SP98 1,850 → 1,919 · GO 1,650 → 1,669")
                # One line per display on top, each in the first screen too.
                lines = self.summary()
                self.assertEqual([d for d, _ in lines], ["totem", "piste"])
                self.assertEqual(outside_first_screen(self.driver, {"summary": "#sommaire a"}), [])
                # Its set is tried again now and then ("imminent" between the
                # retry's time and the worker taking it up).
                self.assertRegex(lines[1][1],
                                 r"^piste ko depuis .* · (nouvel essai à |nouvel essai imminent|en cours d’envoi)")
                keep_screenshot(self.driver, f"{size[0]}-premier-ecran")

                # The second display is one tap or click away, and its first
                # lines then fill the screen as the first one's did.
                second = '#sommaire a[data-vers="piste"]'
                if size[3]:
                    tap(self.driver, second)
                else:
                    # The line is drawn again when the set is tried again.
                    wait_for(lambda: self.driver.find_element("css selector", second).click() or True,
                             "the line is clicked")
                wait_for(lambda: not outside_first_screen(self.driver, self.first_lines("piste")),
                         "the second display's first lines are in the screen")
                self.assertRegex(self.part("piste", ".etat").text,
                                 r"^ko depuis [0-9]{2}:[0-9]{2} : l'afficheur ne répond pas")
                self.assertRegex(self.part("piste", ".prochain").text,
                                 r"^Prochain changement : (nouvel essai à [0-9:]+|nouvel essai imminent|en cours d’envoi)"
                                 r" — SP98 1,850")
                keep_screenshot(self.driver, f"{size[0]}-second-afficheur")

    def test_nothing_scrolls_sideways(self):
        for size in SIZES:
            with self.subTest(size=size[0]):
                self.load(size)
                self.assertEqual(self.driver.execute_script(SIDEWAYS), [])
                # Every exchange still shows its frame whole.
                for cell in self.card("totem").find_elements("css selector", ".journal td.trame"):
                    self.assertRegex(cell.text, r"^[0-9,]{20,}$")

    def test_the_pending_line_names_what_changes_and_previews_it(self):
        for size in SIZES:
            with self.subTest(size=size[0]):
                self.load(size)
                line = self.part("totem", "li.jeu")
                self.assertEqual(line.find_element("css selector", ".prix-jeu").text,
                                 "SP98 1,850 → 1,919 · GO 1,650 → 1,669")
                phone = size[3]
                if phone:
                    tap(self.driver, 'section[data-afficheur="totem"] li.jeu button.voir')
                else:
                    ActionChains(self.driver).move_to_element(line).perform()
                wait_for(lambda: self.drawing("totem") == (LATER, True), "the drawing previews the set")
                self.assert_marked_as_preview()
                keep_screenshot(self.driver, f"{size[0]}-apercu")

                # The poll that follows keeps the preview and the state.
                updated = self.driver.find_element("id", "connexion").text
                wait_for(lambda: self.driver.find_element("id", "connexion").text != updated,
                         "the page polls the agent again")
                self.assertEqual(self.drawing("totem"), (LATER, True))

                # "Fermer l'aperçu" by the drawing, or the mouse going away,
                # ends it.
                if phone:
                    tap(self.driver, 'section[data-afficheur="totem"] figcaption button.fin-apercu')
                else:
                    ActionChains(self.driver).move_to_element(
                        self.driver.find_element("css selector", "h1")).perform()
                wait_for(lambda: self.drawing("totem") == (REFERENCE, False),
                         "the drawing shows the sign again")
                self.assertNotIn("Aperçu", self.part("totem", "figcaption").text)
                self.assertEqual(self.card("totem").find_elements("css selector", ".bandeau"), [])

    def assert_marked_as_preview(self):
        band = self.part("totem", "svg .bandeau text")
        self.assertEqual(band.text, "APERÇU · pas encore affiché")
        # On a phone the page brings the drawing into view.
        card = 'section[data-afficheur="totem"]'
        wait_for(lambda: not outside_first_screen(self.driver, {
            "band": f"{card} svg .bandeau", "drawing": f"{card} svg.panneau"}),
            "the drawing and its band are in the screen")
        self.assertTrue(self.part("totem", "figcaption").text.startswith(
            "Aperçu du jeu n° 2 : pas encore sur l’afficheur."))
        # Only the prices that change stand out; the state is still the sign's.
        unchanged = [g.get_attribute("data-produit")
                     for g in self.card("totem").find_elements("css selector", ".ligne.inchange")]
        self.assertEqual(unchanged, ["sp95", "super", "gpl", "go_froid"])
        self.assertRegex(self.part("totem", ".etat").text, r"^OK depuis ")
        self.assertRegex(dict(self.summary())["totem"], r"^totem OK depuis ")

    def test_the_date_box_holds_the_french_form_and_names_its_zone(self):
        self.assertTrue(self.driver.execute_script("return navigator.language").startswith("fr"),
                        "Chromium is not French here: install chromium-l10n")
        cases = [
            # typed in the box, the zone it is read in
            ("2026-01-15T06:00:00", "heure de Paris (UTC+01:00)"),
            ("2026-07-15T06:00:00", "heure de Paris (UTC+02:00)"),
        ]
        for size in SIZES:
            with self.subTest(size=size[0]):
                self.load(size)
                box = self.part("totem", 'input[type="datetime-local"]')
                # What the box needs for all its fields, as Chromium sizes it
                # when it is free to.
                needed = self.driver.execute_script("""
                    const free = arguments[0].cloneNode();
                    free.style.width = 'auto';
                    free.style.position = 'absolute';
                    arguments[0].parentNode.append(free);
                    const width = free.getBoundingClientRect().width;
                    free.remove();
                    return width;""", box)
                self.assertGreaterEqual(box.rect["width"], needed)
                for typed, zone in cases:
                    self.driver.execute_script(
                        "arguments[0].value = arguments[1];"
                        "arguments[0].dispatchEvent(new Event('input', { bubbles: true }));", box, typed)
                    self.assertEqual(self.part("totem", ".fuseau").text, zone)


if __name__ == "__main__":
    # The zone the date box is read in is named after it.
    os.environ["TZ"] = "Europe/Paris"
    sys.exit(run_tests(LayoutTest))
