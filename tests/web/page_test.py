#!/usr/bin/env python3
"""The agent's web page in a real headless Chromium, against a real
totem-agent whose displays are simulators on pseudo-terminals.

Usage: page_test.py --agent PATH --sim PATH [unittest options]
"""
import json
import os
import sys
import unittest

from fixture import Agent, Browser, SimulatedDisplay, Workspace, run_tests, wait_for
from page_view import read_drawing

WEB_SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "agent", "web")
PRODUCTS = ["sp98", "sp95", "super", "go", "gpl", "go_froid"]
# The second display takes prices such as "1.89".
PISTE_PATTERN = r"^[0-9]\.[0-9]{2}$"
# What the display shows at the start of each test.
REFERENCE = {"sp98": "1,850", "sp95": "1,800", "super": "1,750", "go": "1,650",
             "gpl": "0,950", "go_froid": "1,700"}

class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Workspace()
        cls.sims = {
            "totem": SimulatedDisplay(Workspace.sim, cls.work, "com1"),
            "piste": SimulatedDisplay(Workspace.sim, cls.work, "com2", "--silence"),
        }
        cls.agent = Agent(Workspace.agent, cls.work,
                          {"totem": "com1", "piste": ("com2", PISTE_PATTERN)})
        cls.browser = Browser(cls.work)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.agent.stop()
        for sim in cls.sims.values():
            sim.stop()
        cls.work.remove()

    def setUp(self):
        self.agent.show("totem", REFERENCE)
        self.driver = self.browser.driver
        self.driver.get(self.agent.url + "/")
        wait_for(lambda: self.sign("totem") == REFERENCE, "the page shows the reference prices")

    def tearDown(self):
        # The page must run under its own Content-Security-Policy without
        # script errors.
        errors = [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    # What the page shows.
    def card(self, display):
        found = self.driver.find_elements("css selector", f'[data-afficheur="{display}"]')
        return found[0] if found else None

    def sign(self, display):
        """What the drawing says the display shows; never a preview."""
        found = read_drawing(self.driver, display)
        return found[0] if found and not found[1] else None

    def box(self, display, product):
        return self.card(display).find_element("css selector", f'input[name="{product}"]')

    def warning(self, display, product):
        return self.box(display, product).find_element("xpath", "following-sibling::span").text

    def status(self, display):
        return self.card(display).find_element("css selector", ".etat").text

    def feedback(self, display):
        return self.card(display).find_element("css selector", ".retour").text

    # What the user does.
    def type_prices(self, display, prices):
        for product, text in prices.items():
            box = self.box(display, product)
            box.clear()
            box.send_keys(text)

    def press_afficher(self, display):
        self.card(display).find_element("css selector", "button.afficher").click()

    def send_and_settle(self, display, prices):
        self.type_prices(display, prices)
        self.press_afficher(display)
        wait_for(lambda: "Jeu n" in self.feedback(display), "the send is answered")

    def confirmation(self):
        dialog = self.driver.find_element("id", "confirmation")
        return dialog if dialog.get_attribute("open") is not None else None

    def test_sent_prices_reach_the_display_and_the_drawing(self):
        # The boxes start from what the display shows.
        self.assertEqual({p: self.box("totem", p).get_attribute("value") for p in PRODUCTS},
                         REFERENCE)
        before = self.sims["totem"].output()
        new = {"sp98": "1,901", "sp95": "1,842", "super": "1,777", "go": "1,653",
               "gpl": "0,995", "go_froid": "1,702"}
        self.send_and_settle("totem", new)
        wait_for(lambda: self.sign("totem") == new, "the drawing shows the new prices")
        self.assertIn("OK", self.status("totem"))
        # The simulator received exactly this block.
        received = self.sims["totem"].output()[len(before):]
        self.assertIn("bloc reçu : « 81,90171,84211,77731,65360,99591,702 »", received)
        # The boxes now hold what the sign shows, and the journal lists the exchange.
        self.assertEqual([self.box("totem", p).get_attribute("value") for p in PRODUCTS],
                         [new[p] for p in PRODUCTS])
        journal = self.card("totem").find_element("css selector", ".journal tbody").text
        self.assertIn("81,90171,84211,77731,65360,99591,702", journal)

    def test_a_silent_display_gets_its_diagnosis_in_words(self):
        self.send_and_settle("piste", {"sp98": "1.89"})
        wait_for(lambda: "ko" in self.status("piste"), "the status says ko")
        self.assertIn("ne répond pas", self.status("piste"))
        # Nothing was acknowledged: the drawing stays unlit.
        self.assertEqual(set(self.sign("piste").values()), {""})

    def test_a_scheduled_set_waits_then_fires(self):
        # A few seconds ahead, in the browser's own local time.
        self.driver.execute_script("""
            const at = new Date(Date.now() + 4000);
            const two = (n) => String(n).padStart(2, '0');
            const box = arguments[0];
            box.value = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`
              + `T${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`;
            box.dispatchEvent(new Event('input', { bubbles: true }));
        """, self.card("totem").find_element("css selector", 'input[type="datetime-local"]'))
        self.type_prices("totem", {"gpl": "0,979"})
        self.press_afficher("totem")

        pending = lambda: self.card("totem").find_elements("css selector", ".en-attente li.jeu")
        wait_for(lambda: pending(), "the set is listed as pending")
        # The page sends all six boxes; the line names the one that changes.
        line = pending()[0].find_element("css selector", ".prix-jeu").text
        self.assertEqual(line, "GPL 0,950 → 0,979")
        self.assertEqual(self.sign("totem")["gpl"], "0,950", "a pending set is not shown yet")
        wait_for(lambda: self.sign("totem")["gpl"] == "0,979", "the drawing follows the set", 30)
        self.assertEqual(pending(), [])

    def test_a_date_typed_in_part_sends_nothing(self):
        before = self.sims["totem"].output()
        self.type_prices("totem", {"go": "1,661"})
        self.card("totem").find_element("css selector", 'input[type="datetime-local"]').send_keys("12")
        self.press_afficher("totem")
        wait_for(lambda: "incomplètes" in self.feedback("totem"), "the page says the date is incomplete")
        self.assertEqual(self.sims["totem"].output(), before)

    def test_a_pending_set_can_be_cancelled(self):
        self.driver.execute_script("arguments[0].value = '2099-01-01T06:00:00';",
                                   self.card("totem").find_element("css selector", 'input[type="datetime-local"]'))
        self.type_prices("totem", {"go": "1,661"})
        self.press_afficher("totem")
        cancel = "li.jeu button.annuler"
        wait_for(lambda: self.card("totem").find_elements("css selector", cancel), "pending set listed")
        self.card("totem").find_element("css selector", cancel).click()
        wait_for(lambda: not self.card("totem").find_elements("css selector", cancel),
                 "the cancelled set leaves the list")
        self.assertIn("annulé", self.feedback("totem"))

    def test_each_display_is_checked_against_its_own_format(self):
        cases = [
            # display, typed, the warning (with the form the display expects)
            ("totem", "1,890", ""),
            ("totem", "1.89", "pas au format de l’afficheur (attendu : 1,659)"),
            ("piste", "1.89", ""),
            ("piste", "1,890", "pas au format de l’afficheur (attendu : 1.65)"),
        ]
        for display, typed, warning in cases:
            with self.subTest(display=display, typed=typed):
                self.type_prices(display, {"sp95": typed})
                self.assertEqual(self.warning(display, "sp95"), warning)

    def test_a_doubtful_price_warns_and_asks_first(self):
        cases = [
            # product, typed, warning expected beside the box
            ("sp98", "1,9", "format"),
            ("sp95", "2,100", "+16,7"),
            ("go", "1,40", "format"),
            ("gpl", "0,900", ""),  # 5 % down: plausible
        ]
        self.type_prices("totem", {p: t for p, t, _ in cases})
        for product, _, expected in cases:
            with self.subTest(product=product):
                if expected:
                    self.assertIn(expected, self.warning("totem", product))
                else:
                    self.assertEqual(self.warning("totem", product), "")

        # "Corriger": nothing leaves the page.
        sent_before = self.sims["totem"].output()
        self.press_afficher("totem")
        wait_for(self.confirmation, "the page asks for confirmation")
        listed = self.confirmation().text
        for product in ("SP98", "SP95", "GO"):
            self.assertIn(product, listed)
        self.driver.find_element("id", "confirmation-non").click()
        wait_for(lambda: "Rien" in self.feedback("totem"), "the page says nothing was sent")
        self.assertEqual(self.sims["totem"].output(), sent_before)

        # Confirmed: sent as typed, the agent's format check overridden.
        self.press_afficher("totem")
        wait_for(self.confirmation, "the page asks again")
        self.driver.find_element("id", "confirmation-oui").click()
        wait_for(lambda: self.sign("totem")["sp98"] == "1,9", "the drawing shows the forced set")
        self.assertEqual(self.sign("totem")["go"], "1,40")
        self.assertIn("« 81,972,10011,75031,4060,90091,700 »", self.sims["totem"].output())


    def test_other_pages_cannot_drive_a_token_free_agent(self):
        before = self.sims["totem"].output()
        host = self.agent.url.removeprefix("http://")
        cases = [
            # what a browser showing another page would send
            ("form_from_another_site", {"Origin": "https://exemple.fr",
                                        "Content-Type": "text/plain"}),
            ("name_pointed_at_the_agent", {"Host": "pirate.example" + host[host.index(":"):],
                                           "Origin": "http://pirate.example"}),
        ]
        for name, headers in cases:
            with self.subTest(name):
                status, _, body = self.agent.request(
                    "POST", "/api/v1/displays/totem/price-sets", {"prices": {"sp98": "9,999"}},
                    headers)
                self.assertEqual(status, 403)
                self.assertEqual(json.loads(body)["error"], "foreign_page")
        self.assertEqual(self.sims["totem"].output(), before)
        self.assertEqual(self.sign("totem"), REFERENCE)

    def test_page_files_carry_their_type_and_policy(self):
        cases = [
            ("/", "index.html", "text/html"),
            ("/style.css", "style.css", "text/css"),
            ("/app.js", "app.js", "text/javascript"),
            ("/sign.js", "sign.js", "text/javascript"),
            ("/favicon.svg", "favicon.svg", "image/svg+xml"),
        ]
        for path, source, content_type in cases:
            with self.subTest(path=path):
                status, headers, body = self.agent.get(path)
                self.assertEqual(status, 200)
                self.assertTrue(headers["Content-Type"].startswith(content_type))
                policy = headers["Content-Security-Policy"]
                self.assertIn("default-src 'self'", policy)
                self.assertNotIn("unsafe", policy)
                with open(os.path.join(WEB_SOURCES, source), "rb") as f:
                    self.assertEqual(body, f.read())
        self.assertEqual(self.agent.get("/pas-de-fichier.js")[0], 404)


if __name__ == "__main__":
    sys.exit(run_tests(PageTest))
