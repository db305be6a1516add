#!/usr/bin/env python3
"""A station whose sign differs from the price it declared to the national
feed: "écart" in the page (headless Chromium), in GET /api/v1/declaration and
on /metrics; the inspection report of the day downloads from the API. The
feed is a ZIP this test makes and serves on a loopback port of its own.

Usage: declaration_test.py --agent PATH --sim PATH [unittest options]
"""
import datetime
import json
import sys
from zoneinfo import ZoneInfo

from fixture import FeedStationCase, run_tests, wait_for
from page_view import keep_screenshot

PDV = "75001001"


def feed_xml():
    """Our station declaring Gazole 1.659 and SP98 1.899 with the time of
    each request (a declaration made as the sign was changed, so the sign's
    GO of another price is a plain disagreement)."""
    # A minute ahead: declared after the sign showed its price.
    maj = (datetime.datetime.now(ZoneInfo("Europe/Paris")) + datetime.timedelta(minutes=1))
    maj = maj.strftime("%Y-%m-%d %H:%M:%S")
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<pdv_liste>\n'
            '<pdv id="1000001" cp="01000" pop="R"><ville>Saint-André</ville>'
            '<prix nom="Gazole" id="1" maj="2026-12-01 07:00:00" valeur="1.701"/></pdv>\n'
            f'<pdv id="{PDV}" cp="75001" pop="A"><ville>Paris</ville>'
            f'<prix nom="Gazole" id="1" maj="{maj}" valeur="1.659"/>'
            f'<prix nom="SP98" id="6" maj="{maj}" valeur="1.899"/></pdv>\n</pdv_liste>\n')


class SignAgainstDeclaration(FeedStationCase):
    pdv = PDV
    settings = ("grace_minutes = 0",)
    shown = {"sp98": "1,899", "go": "1,669"}
    feed_xml = staticmethod(feed_xml)

    def declaration(self):
        status, _, body = self.agent.get("/api/v1/declaration")
        self.assertEqual(status, 200, body)
        return json.loads(body)

    def state_of(self, product):
        d = self.declaration()
        for display in d.get("displays", []):
            for p in display["products"]:
                if p["product"] == product:
                    return p
        return None

    def test_api_says_ecart_with_both_prices(self):
        go = wait_for(lambda: (p := self.state_of("go")) and p["state"] == "ecart" and p,
                      "GO compared as « écart »", 30)
        self.assertEqual(go["state_label"], "écart")
        self.assertEqual(go["shown"], "1,669")
        self.assertEqual(go["declared"], "1,659")
        self.assertEqual(go["fuel"], "Gazole")
        self.assertTrue(go["finding"])
        self.assertEqual(self.state_of("sp98")["state"], "conforme")
        d = self.declaration()
        self.assertIsNone(d["failure"])
        self.assertEqual(d["pdv_id"], PDV)

    def test_metrics_carry_the_state(self):
        wanted = 'totem_declaration_check{display="route",product="go",fuel="Gazole",state="ecart"} 1'
        metrics = wait_for(lambda: (m := self.agent.get("/metrics")[2].decode()) and wanted in m and m,
                           "/metrics with GO « ecart »", 30)
        self.assertIn('totem_declaration_findings{display="route"} 1', metrics)
        self.assertIn("totem_declaration_feed_ok 1", metrics)
        self.assertIn("totem_journal_chain_intact 1", metrics)

    def test_page_shows_ecart_under_the_sign(self):
        driver = self.browser.driver
        driver.get(self.agent.url + "/")

        def line():
            found = driver.find_elements("css selector", "[data-afficheur='route'] [data-declaration]")
            return found and found[0].is_displayed() and "écart" in found[0].text and found[0].text
        text = wait_for(line, "the declaration line with « écart »", 30)
        self.assertIn("GO 1,669 affiché, 1,659 déclaré", text)
        cls = driver.find_element("css selector", "[data-afficheur='route'] [data-declaration]")
        self.assertIn("constat", cls.get_attribute("class"))
        self.assertTrue(driver.find_element("id", "rapport-telecharger").is_displayed())
        keep_screenshot(driver, "declaration-ecart")

    def test_the_report_of_the_day_downloads(self):
        wait_for(lambda: self.state_of("go") and self.state_of("go")["state"] == "ecart",
                 "the check journaled", 30)
        today = datetime.datetime.now(ZoneInfo("Europe/Paris")).strftime("%Y-%m-%d")
        status, headers, body = self.agent.get(f"/api/v1/report?du={today}&au={today}")
        self.assertEqual(status, 200, body[:200])
        self.assertEqual(headers["Content-Type"], "application/pdf")
        self.assertTrue(body.startswith(b"%PDF-"), body[:20])
        status, _, body = self.agent.get(f"/api/v1/report?du={today}&au={today}&format=csv")
        self.assertEqual(status, 200)
        self.assertIn(b"route,declaration,", body)
        self.assertIn(b"ecart", body)
        self.assertEqual(self.agent.get("/api/v1/report?du=2026-12-31&au=2026-12-01")[0], 400)


if __name__ == "__main__":
    sys.exit(run_tests(SignAgainstDeclaration))
