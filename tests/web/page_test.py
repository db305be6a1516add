#!/usr/bin/env python3
"""The agent's web page in a real headless Chromium, against a real
totem-agent whose displays are simulators on pseudo-terminals.

Usage: page_test.py --agent PATH --sim PATH [unittest options]
"""
import json
import os
import sys
import unittest

from fixture import Agent, Browser, SimulatedDisplay, Workspace, run_tests, toml_string, wait_for
from office_fixture import Broker
from page_view import read_drawing, replace_text

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# The station page's own files, and those both services' pages share.
WEB_SOURCES = os.path.join(ROOT, "agent", "web")
SHARED_WEB_SOURCES = os.path.join(ROOT, "web")
PRODUCTS = ["sp98", "sp95", "super", "go", "gpl", "go_froid"]
# The second display takes prices such as "1.89".
PISTE_PATTERN = r"^[0-9]\.[0-9]{2}$"
# The station's name in its settings (station_name).
STATION_NAME = "Relais des Tilleuls – Saint-Étienne"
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
                          {"totem": "com1", "piste": ("com2", PISTE_PATTERN)}, name=STATION_NAME)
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
        # A set the agent holds back is a 422 the page answers with its
        # confirm step; the browser logs that answer, which is no script error.
        errors = [e["message"] for e in self.driver.get_log("browser")
                  if e["level"] == "SEVERE" and not ("/price-sets" in e["message"]
                                                     and "status of 422" in e["message"])]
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
            replace_text(self.box(display, product), text)

    def press_afficher(self, display):
        self.card(display).find_element("css selector", "button.afficher").click()

    def send_and_settle(self, display, prices):
        self.type_prices(display, prices)
        self.press_afficher(display)
        wait_for(lambda: "Jeu n" in self.feedback(display), "the send is answered")

    def confirmation(self):
        dialog = self.driver.find_element("id", "confirmation")
        return dialog if dialog.get_attribute("open") is not None else None

    def test_the_station_name_heads_the_page_and_names_its_tab(self):
        wait_for(lambda: self.driver.find_element("css selector", "h1").text == STATION_NAME,
                 "the station's name as the page's heading")
        self.assertEqual(self.driver.title, f"{STATION_NAME} · Prix de la station")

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
        # The line names the one product that changes.
        line = pending()[0].find_element("css selector", ".prix-jeu").text
        self.assertEqual(line, "GPL 0,950 → 0,979")
        self.assertEqual(self.sign("totem")["gpl"], "0,950", "a pending set is not shown yet")
        wait_for(lambda: self.sign("totem")["gpl"] == "0,979", "the drawing follows the set", 30)
        self.assertEqual(pending(), [])

    def test_a_box_left_alone_keeps_what_the_set_before_gives_it(self):
        status, _, body = self.agent.request("POST", "/api/v1/displays/totem/price-sets",
                                             {"prices": {"go": "1,669"}, "at": "2099-01-01T06:00:00Z"})
        self.assertEqual(status, 201, body)
        first = json.loads(body)["id"]
        self.driver.execute_script("arguments[0].value = '2099-01-02T06:00:00';",
                                   self.card("totem").find_element("css selector", 'input[type="datetime-local"]'))
        self.type_prices("totem", {"sp98": "1,861"})
        self.press_afficher("totem")
        wait_for(lambda: "Jeu n" in self.feedback("totem"), "the send is answered")
        pending = json.loads(self.agent.get("/api/v1/displays/totem")[2])["pending"]
        ours = [s for s in pending if s["id"] != first]
        for s in pending:
            self.addCleanup(self.agent.request, "DELETE", f"/api/v1/price-sets/{s['id']}")
        self.assertEqual(len(ours), 1)
        # The GO of the set scheduled before it, not the one on the sign now.
        self.assertEqual(ours[0]["prices"], {**REFERENCE, "sp98": "1,861", "go": "1,669"})
        lines = lambda: [li.text for li in self.card("totem").find_elements("css selector", ".en-attente li.jeu")]
        wait_for(lambda: any("SP98 1,850 → 1,861 · GO 1,650 → 1,669" in t for t in lines()),
                 "the pending line names both changes")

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


    def test_a_price_the_agent_holds_back_is_confirmed_with_its_reasons(self):
        # +8,5 %: no hint beside the box, but past the agent's guard.
        sent_before = self.sims["totem"].output()
        self.type_prices("totem", {"go": "1,790"})
        self.assertEqual(self.warning("totem", "go"), "")
        reason = "GO 1,790 € : +8,5 % par rapport au prix affiché 1,650 € (au-delà de 8 %)"
        self.press_afficher("totem")
        wait_for(self.confirmation, "the page shows the agent's reasons")
        self.assertIn(reason, self.confirmation().text)
        self.driver.find_element("id", "confirmation-non").click()
        wait_for(lambda: "Rien" in self.feedback("totem"), "the page says nothing was sent")
        self.assertEqual(self.sims["totem"].output(), sent_before)
        self.assertEqual(self.sign("totem"), REFERENCE)

        self.press_afficher("totem")
        wait_for(self.confirmation, "the page asks again")
        self.assertIn(reason, self.confirmation().text)
        self.driver.find_element("id", "confirmation-oui").click()
        wait_for(lambda: self.sign("totem") and self.sign("totem")["go"] == "1,790",
                 "the drawing shows the confirmed price")
        self.assertIn("31,790", self.sims["totem"].output())

    def test_a_price_confirmed_beside_its_box_is_not_asked_about_twice(self):
        # +21 %: the page's own hint asks first; the agent's guard, which
        # holds it back too, does not ask again.
        self.type_prices("totem", {"go": "2,000"})
        self.assertIn("+21,2", self.warning("totem", "go"))
        self.press_afficher("totem")
        wait_for(self.confirmation, "the page asks for confirmation")
        self.assertNotIn("au-delà", self.confirmation().text)
        self.driver.find_element("id", "confirmation-oui").click()
        wait_for(lambda: self.sign("totem") and self.sign("totem")["go"] == "2,000",
                 "the drawing shows the confirmed price")
        self.assertIsNone(self.confirmation())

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

    def call(self, module, function, *args):
        """`function(...args)` of the page's own `module`, run in Chromium;
        a text comes back with its non-breaking spaces as spaces, as the
        page's text does through Selenium."""
        found = self.driver.execute_async_script("""
            const [module, name, args, done] = arguments;
            import(module).then((m) => done({ value: m[name](...args) }), (e) => done({ error: String(e) }));
        """, module, function, list(args))
        self.assertNotIn("error", found)
        value = found["value"]
        return value.replace("\xa0", " ") if isinstance(value, str) else value

    def test_the_expected_form_is_made_from_the_pattern(self):
        samples = [
            # a display's price pattern, the example the warning gives
            (r"^[0-9],[0-9]{3}$", "1,659"),
            (r"^[0-9]\.[0-9]{2}$", "1.65"),
            (r"^\d{1,2},\d{3}$", "1,659"),
            (r"^(?:[0-9],[0-9]{3}|--)$", "1,659"),
            (r"^[0-9]+(,[0-9]{2,3})?$", "1,65"),
            (r"^[0-9][,.][0-9]{3}$", "1,659"),
            (r"^\w+$", None),  # beyond what is read: no example rather than a wrong one
            (r"^(?=1)[0-9]$", None),
        ]
        for pattern, example in samples:
            with self.subTest(pattern=pattern):
                self.assertEqual(self.driver.execute_async_script("""
                    const [pattern, done] = arguments;
                    import('/sample.js').then((m) => done(m.sampleOf(new RegExp(pattern))));
                """, pattern), example)

    def test_times_and_changes_in_words(self):
        now = "2026-03-10T12:00:00+01:00"
        moments = [
            ("2026-03-10T07:02:30+01:00", "07:02"),
            ("2026-03-09T23:59:00+01:00", "hier à 23:59"),
            ("2026-03-11T06:00:00+01:00", "demain à 06:00"),
            ("2026-03-28T06:00:00+01:00", "le 28/03/2026 à 06:00"),
        ]
        for moment, text in moments:
            with self.subTest(moment=moment):
                self.assertEqual(self.driver.execute_async_script("""
                    const [moment, now, done] = arguments;
                    import('/format.js').then((m) => done(m.momentText(moment, new Date(now))));
                """, moment, now).replace("\xa0", " "), text)

        changes = [
            # shown, set, the pending line
            (REFERENCE, dict(REFERENCE, sp98="1,899"), "SP98 1,850 → 1,899"),
            (REFERENCE, dict(REFERENCE, gpl=""), "GPL 0,950 → éteint"),
            # Head office's wanted set leaves out what it does not change.
            (REFERENCE, {"sp98": "1,899", "gpl": ""}, "SP98 1,850 → 1,899 · GPL 0,950 → éteint"),
            (REFERENCE, REFERENCE, "mêmes prix que l’afficheur"),
            (None, {"go": "1,659"}, "GO 1,659"),  # nothing acknowledged yet
        ]
        for shown, prices, text in changes:
            with self.subTest(prices=prices):
                self.assertEqual(self.call("/format.js", "changesText", shown, prices), text)

    def test_the_declaration_line_says_how_old_the_feed_it_compares_with_is(self):
        # A comparison kept across a restart while the feed fails: its
        # reading may be days old, and says which day.
        declaration = {
            "configured": True, "checked_at": "2026-03-10T06:00:00Z",
            "failure": {"code": "http_status", "message": "le serveur a répondu 503"},
            "displays": [{"id": "route", "findings": 0, "products": [
                {"product": "go", "label": "GO", "state": "conforme", "finding": False}]}],
        }
        waiting = {"product": "go", "label": "GO", "state": "en_attente", "finding": False,
                   "until": "2026-03-10T06:20:00Z"}
        cases = [
            ("conforme", "conforme", "Prix déclarés : conformes (flux lu le 10/03/2026 à 07:00) — "
             "dernière lecture du flux refusée : le serveur a répondu 503"),
            # One pair of brackets only: the wait, then the feed's age.
            (waiting, "attente", "Prix déclarés : en attente du flux pour GO jusqu’à 07:20 "
             "(flux lu le 10/03/2026 à 07:00) — dernière lecture du flux refusée : le serveur "
             "a répondu 503"),
        ]
        for product, kind, text in cases:
            with self.subTest(kind=kind):
                if product != "conforme":
                    declaration["displays"][0]["products"] = [product]
                line = self.call("/declaration.js", "declarationLine", declaration, "route")
                self.assertEqual(line["kind"], kind)
                self.assertEqual(line["text"].replace("\xa0", " "), text)

    def test_the_line_on_top_says_whether_head_office_can_reach_the_station(self):
        # Without a broker, no line.
        self.assertFalse(self.driver.find_element("id", "siege").is_displayed())
        broker = Broker(self.work, ["st-p"])
        agent = None
        try:
            agent = Agent(Workspace.agent, self.work, {}, extra=[
                "[mqtt]", f"url = {toml_string(f'mqtt://127.0.0.1:{broker.port}')}",
                'station = "st-p"', 'username = "st-p"',
                f"password_file = {toml_string(broker.password_file('st-p'))}"])
            self.driver.get(agent.url + "/")
            line = lambda: self.driver.find_element("id", "siege")
            # The driver reads the no-break space before the colon as a space.
            wait_for(lambda: line().is_displayed()
                     and line().text.startswith("Siège : joignable depuis le "),
                     "the line says head office can reach the station")
            broker.stop()
            wait_for(lambda: "injoignable depuis le " in line().text,
                     "the line says head office cannot reach the station")
            # With the reason /healthz gives (it changes as attempts fail).
            error = lambda: json.loads(agent.get("/healthz")[2])["mqtt"]["error"]
            wait_for(lambda: f"({error()})" in line().text, "the line gives the reason")
            self.assertIn("erreur", line().get_attribute("class"))
        finally:
            if agent:
                agent.stop()
            broker.stop()
        # Two agents on one machine: the first lived through the second.
        self.assertEqual(self.agent.get("/healthz")[0], 200)

    def test_the_state_since_when_and_the_next_set(self):
        ok = {"at": "2026-03-10T11:00:00Z", "result": "acknowledged"}
        ko = {"at": "2026-03-10T11:00:00Z", "result": "no_answer"}
        at = lambda e, t: dict(e, at=f"2026-03-10T{t}Z")
        states = [
            # last exchange, journal (newest first), exchanges read at most, what is said
            ("run within the journal", ok, [ok, at(ok, "10:00:00"), at(ko, "09:00:00")], 20,
             {"ok": True, "since": "2026-03-10T10:00:00Z", "atLeast": False}),
            ("run past the journal read", ok, [ok, at(ok, "10:00:00")], 2,
             {"ok": True, "since": "2026-03-10T10:00:00Z", "atLeast": True}),
            ("journal read after a newer exchange", ko,
             [at(ok, "11:30:00"), ko, at(ko, "10:30:00"), at(ok, "10:00:00")], 20,
             {"ok": False, "since": "2026-03-10T10:30:00Z", "atLeast": False}),
        ]
        for name, last, entries, limit, said in states:
            with self.subTest(name):
                self.assertEqual(self.call("/state.js", "signState", last, entries, limit), said)

        due = lambda i, t, state="pending": {"id": i, "state": state, "at": t, "retry_at": None}
        nexts = [
            # open sets, the one that goes next
            ("the earliest time", [due(3, "2099-01-02T06:00:00Z"), due(4, "2099-01-01T06:00:00Z")], 4),
            ("of those due together, the newest", [due(5, None), due(6, "2000-01-01T00:00:00Z")], 6),
            ("a failed set waits for its retry",
             [dict(due(7, None, "failed"), retry_at="2099-01-01T00:00:00Z"), due(8, "2098-12-31T00:00:00Z")], 8),
        ]
        for name, sets, expected in nexts:
            with self.subTest(name):
                self.assertEqual(self.call("/state.js", "nextSet", sets)["set"]["id"], expected)

    def test_page_files_carry_their_type_and_policy(self):
        cases = [
            ("/", "index.html", "text/html"),
            ("/style.css", "style.css", "text/css"),
            ("/app.js", "app.js", "text/javascript"),
            ("/sign.js", os.path.join(SHARED_WEB_SOURCES, "sign.js"), "text/javascript"),
            ("/favicon.svg", os.path.join(SHARED_WEB_SOURCES, "favicon.svg"), "image/svg+xml"),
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
