#!/usr/bin/env python3
"""The stations around ours, read from the same feed: GET /api/v1/competitors
(nearest first, prices as published, the placeholder and the typing error
left out of the figures), /metrics, and the page's table and 30-day chart in
headless Chromium on a phone and on a desk's screen. The feed is served on a
loopback port of the test's own; the chart's earlier days are written into
the agent's journal beside it.

Usage: competitors_test.py --agent PATH --sim PATH [unittest options]
"""
import datetime
import json
import os
import sqlite3
import sys

from fixture import FeedStationCase, run_tests, wait_for
from page_view import SIDEWAYS, SIZES, keep_screenshot, set_size

PDV = "1000001"


def pdv(id, lat, lon, address, town, prices):
    inside = "".join(f'<prix nom="{fuel}" maj="2027-01-04 07:00:00" valeur="{value}"/>'
                     for fuel, value in prices)
    return (f'<pdv id="{id}" latitude="{lat}" longitude="{lon}" cp="01000" pop="R">'
            f"<adresse>{address}</adresse><ville>{town}</ville>{inside}</pdv>\n")


def feed_xml():
    # Our station second: the one before it waits until our position is known.
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<pdv_liste>\n'
            + pdv("1000003", "4619000", "520500", "4 RUE DU PONT", "Saint-André",
                  [("Gazole", "7.915"), ("SP98", "1.909")])
            + pdv(PDV, "4620114", "519791", "12 RUE DES ESSAIS", "Saint-André",
                  [("Gazole", "1.829")])
            + pdv("1000002", "4621000", "520000", "ROUTE NATIONALE 83", "Bourg-lès-Essai",
                  [("Gazole", "1.799"), ("SP98", "0.001")])
            + pdv("1000009", "4700000", "519791", "1 AVENUE LOINTAINE", "Ailleurs",
                  [("Gazole", "1.599")])
            + pdv("1000004", "4620500", "519000", "ZONE DES ÉCLUSES", "Saint-André",
                  [("Gazole", "1759"), ("SP98", "1.949")])
            + pdv("1000005", "4622000", "521000", "3 PLACE DU MARCHÉ", "Villefranche",
                  [("Gazole", "1.839")])
            + "</pdv_liste>\n")


class Competitors(FeedStationCase):
    pdv = PDV
    # A move of a fifth is let through: the median's rule is the one tried.
    settings = ("[competitors]", "[guard]", "max_move = 20")
    shown = {"sp98": "1,929", "go": "1,829"}
    feed_xml = staticmethod(feed_xml)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.seed_history()

    @classmethod
    def seed_history(cls):
        """Earlier days of the market, as the agent would have written them:
        GO's median falling a thousandth a day while ours stays, and a day
        older than the chart's 30."""
        today = datetime.datetime.now(datetime.timezone.utc).replace(
            hour=6, minute=0, second=0, microsecond=0)
        rows = []
        for back in list(range(1, 30)) + [40]:
            at = today - datetime.timedelta(days=back)
            ms = int(at.timestamp() * 1000)
            rows.append((ms // 86400000, "go", ms, 1829, 1799.0 + back))
        db = sqlite3.connect(os.path.join(cls.agent.state, "journal.sqlite"), timeout=30)
        with db:
            db.executemany("INSERT OR REPLACE INTO market_history (day, product, at_ms, ours, "
                           "median) VALUES (?, ?, ?, ?, ?)", rows)
        db.close()

    def tearDown(self):
        errors = [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    def competitors(self):
        def compared():
            status, _, body = self.agent.get("/api/v1/competitors")
            self.assertEqual(status, 200, body)
            c = json.loads(body)
            go = next((p for p in c.get("products", []) if p["product"] == "go"), None)
            return go and go["shown"] == "1,829" and c
        return wait_for(compared, "the competitors compared with the sign", 30)

    def test_the_api_nearest_first_as_published(self):
        c = self.competitors()
        self.assertTrue(c["configured"])
        self.assertEqual(c["selection"], {"radius_km": 5.0, "max": 10, "pdv_ids": None})
        self.assertEqual(c["band"], {"min": 0.5, "max": 3.5})
        self.assertAlmostEqual(c["position"]["latitude"], 46.20114)
        self.assertEqual([s["id"] for s in c["competitors"]],
                         ["1000004", "1000002", "1000003", "1000005"])
        distances = [s["distance_km"] for s in c["competitors"]]
        self.assertEqual(distances, sorted(distances))
        self.assertLess(distances[-1], 5)
        near = c["competitors"][0]
        self.assertEqual(near["address"], "ZONE DES ÉCLUSES")
        self.assertEqual(near["town"], "Saint-André")
        self.assertEqual(near["fuels"][0], {"fuel": "Gazole", "price": "1759",
                                            "maj": "2027-01-04T06:00:00.000Z",
                                            "status": "counted", "status_label": "retenu"})
        fuels = {s["id"]: {f["fuel"]: f for f in s["fuels"]} for s in c["competitors"]}
        self.assertEqual(fuels["1000002"]["SP98"]["price"], "0.001")
        self.assertEqual(fuels["1000002"]["SP98"]["status"], "placeholder")
        self.assertEqual(fuels["1000003"]["Gazole"]["status_label"], "prix invraisemblable")

        products = {p["product"]: p for p in c["products"]}
        self.assertEqual(list(products), ["sp98", "sp95", "go", "gpl"])
        go = products["go"]
        # 1.759 1.799 1.839 counted, 7.915 left out; ours 1.829.
        self.assertEqual((go["ours"], go["min"], go["median"], go["max"]),
                         (1.829, 1.759, 1.799, 1.839))
        self.assertAlmostEqual(go["gap_to_median"], 0.030)
        self.assertEqual((go["rank"], go["rank_of"], go["counted"], go["left_out"]), (3, 4, 3, 1))
        sp98 = products["sp98"]
        self.assertEqual((sp98["median"], sp98["gap_to_median"], sp98["rank"], sp98["left_out"]),
                         (1.929, 0.0, 2, 1))
        self.assertIsNone(products["sp95"]["shown"])
        self.assertIsNone(products["sp95"]["median"])

        # The history: the seeded days within 30, and today's reading.
        days = [h["day"] for h in c["history"] if h["product"] == "go"]
        self.assertEqual(len(days), 30, days)
        self.assertEqual(days, sorted(days))
        today = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")
        self.assertIn({"product": "go", "day": today, "ours": 1.829, "median": 1.799}, c["history"])

    def test_the_guard_holds_back_a_price_far_from_the_median(self):
        self.competitors()
        # 2,000: 9 % above the sign's GO, 11 % above the local median (1,799).
        status, _, body = self.agent.request("POST", "/api/v1/displays/route/price-sets",
                                             {"prices": {"go": "2,000"}})
        self.assertEqual(status, 422, body)
        reasons = json.loads(body)["reasons"]
        self.assertEqual([(r["product"], r["rule"]) for r in reasons], [("go", "median")])

    def test_metrics_carry_median_and_gap(self):
        self.competitors()
        metrics = self.agent.get("/metrics")[2].decode()
        self.assertIn('totem_competitor_median{product="go",fuel="Gazole"} 1.7990', metrics)
        self.assertIn('totem_price_gap_to_median{product="go",fuel="Gazole"} 0.0300', metrics)
        self.assertIn('totem_price_gap_to_median{product="sp98",fuel="SP98"} 0.0000', metrics)
        self.assertNotIn('totem_competitor_median{product="sp95"', metrics)

    def test_the_page_table_and_chart_on_phone_and_desk(self):
        self.competitors()
        for size in SIZES:
            with self.subTest(size=size[0]):
                set_size(self.driver, size)
                self.driver.get(self.agent.url + "/")

                def rows():
                    found = self.driver.find_elements("css selector", "#marche tbody tr")
                    return len(found) == 4 and found[0].is_displayed() and found
                found = wait_for(rows, "the market's table", 30)
                cells = {r.get_attribute("data-produit"):
                         [c.text for c in r.find_elements("css selector", "th, td")]
                         for r in found}
                self.assertEqual(cells["go"],
                                 ["GO", "1,829", "1,759", "1,799", "1,839", "+0,030", "3\u1d49 sur 4"])
                self.assertEqual(cells["sp98"],
                                 ["SP98", "1,929", "1,909", "1,929", "1,949", "0,000", "2\u1d49 sur 3"])
                # Not on the sign, sold by none around: nothing to compare.
                self.assertEqual(cells["sp95"][1:], ["\u2014"] * 6)
                self.assertIn("plus-cher", found[2].get_attribute("class"))
                note = self.driver.find_element("id", "concurrents-note")
                self.assertEqual(note.get_attribute("textContent"), "4 stations à moins de 5\u00a0km.")
                band = self.driver.find_element("id", "concurrents-bande")
                self.assertEqual(band.get_attribute("textContent"), "0,500 à 3,500")
                # Under the signs.
                sign = self.driver.find_element("css selector", "[data-afficheur='route']").rect
                table = self.driver.find_element("id", "marche").rect
                self.assertGreaterEqual(table["y"], sign["y"] + sign["height"])

                chart = self.driver.find_element("css selector", "svg.courbe[data-courbe='GO']")
                self.assertTrue(chart.is_displayed())
                self.assertGreater(chart.rect["width"], 200)
                # 30 days: ours flat, the median falling to today's.
                points = self.driver.execute_script("""
                    const svg = arguments[0];
                    const read = (cls) => svg.querySelector(`polyline.${cls}`).getAttribute('points')
                      .split(' ').map((p) => p.split(',').map(Number));
                    return { ours: read('nous'), median: read('mediane'),
                             dots: svg.querySelectorAll('circle').length };""", chart)
                self.assertEqual(len(points["ours"]), 30)
                self.assertEqual(len(points["median"]), 30)
                self.assertEqual(points["dots"], 60)
                xs = [p[0] for p in points["median"]]
                self.assertEqual(xs, sorted(xs))
                self.assertEqual(len({round(p[1], 1) for p in points["ours"]}), 1)
                ys = [p[1] for p in points["median"]]
                # Higher prices are drawn higher: the median's y grows as it falls.
                self.assertEqual(ys, sorted(ys))
                self.assertGreater(points["median"][-1][1], points["ours"][-1][1])
                # SP98 has only today's point: a dot each, no line.
                sp98 = self.driver.find_element("css selector", "svg.courbe[data-courbe='SP98']")
                self.assertEqual(len(sp98.find_elements("css selector", "polyline")), 0)
                self.assertEqual(len(sp98.find_elements("css selector", "circle")), 2)

                self.driver.find_element("css selector", ".voisines summary").click()
                stations = self.driver.find_elements("css selector", "#voisines tbody tr")
                self.assertEqual([s.get_attribute("data-pdv") for s in stations],
                                 ["1000004", "1000002", "1000003", "1000005"])
                self.assertIn("SP98 0,001 (prix factice)", stations[1].text)
                self.assertIn("Gazole 7,915 (prix invraisemblable)", stations[2].text)
                self.assertEqual(self.driver.execute_script(SIDEWAYS), [])
                keep_screenshot(self.driver, f"{size[0]}-concurrents")


if __name__ == "__main__":
    sys.exit(run_tests(Competitors))
