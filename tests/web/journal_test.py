#!/usr/bin/env python3
"""A journal altered while the agent was stopped: the next agent runs on
and says "journal altéré" on its page (headless Chromium), on /healthz and on
/metrics, naming the row.

Usage: journal_test.py --agent PATH --sim PATH [unittest options]
"""
import json
import os
import sqlite3
import sys
import unittest

from fixture import Agent, Browser, SimulatedDisplay, Workspace, run_tests, wait_for
from page_view import keep_screenshot


class AlteredJournal(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Workspace()
        cls.sim = SimulatedDisplay(Workspace.sim, cls.work, "com1")
        first = Agent(Workspace.agent, cls.work, {"route": "com1"})
        first.show("route", {"sp98": "1,899", "go": "1,669"})
        first.stop()
        # The price the sign showed, changed by hand in the file.
        db = sqlite3.connect(os.path.join(first.state, "journal.sqlite"))
        db.execute("UPDATE price_sets SET go = '1,559' WHERE id = 1")
        db.commit()
        db.close()
        cls.agent = Agent(Workspace.agent, cls.work, {"route": "com1"}, state=first.state)
        cls.browser = Browser(cls.work)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.agent.stop()
        cls.sim.stop()
        cls.work.remove()

    def test_health_and_metrics_say_it_and_the_agent_serves_on(self):
        status, _, body = self.agent.get("/healthz")
        self.assertEqual(status, 200)
        health = json.loads(body)
        self.assertEqual(health["status"], "ok")
        self.assertEqual(health["journal_chain"], "journal altéré")
        self.assertIn("jeu de prix 1 (place 2)", health["journal_chain_detail"])
        self.assertIn("totem_journal_chain_intact 0", self.agent.get("/metrics")[2].decode())
        self.agent.show("route", {"sp98": "1,909", "go": "1,679"})
        self.assertIn("journal altéré", self.agent.output())

    def test_the_page_says_it_on_top(self):
        driver = self.browser.driver
        driver.get(self.agent.url + "/")
        banner = wait_for(lambda: (b := driver.find_element("id", "alerte-journal")).is_displayed()
                          and b, "the altered journal's banner", 30)
        self.assertIn("Journal altéré", banner.text)
        self.assertIn("jeu de prix 1", banner.text)
        self.assertFalse(driver.find_element("id", "alerte").is_displayed())
        keep_screenshot(driver, "journal-altere")


if __name__ == "__main__":
    sys.exit(run_tests(AlteredJournal))
