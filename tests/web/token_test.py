#!/usr/bin/env python3
"""The agent's web page with an agent that wants a token, in a real
headless Chromium.

Usage: token_test.py --agent PATH --sim PATH [unittest options]
"""
import sys
import unittest

from fixture import Agent, Browser, SimulatedDisplay, Workspace, run_tests, wait_for
from page_view import replace_text

TOKEN = "jeton-de-test-8c1f"


class TokenTest(unittest.TestCase):
    def test_the_page_asks_for_the_token_once_then_works(self):
        work = Workspace()
        self.addCleanup(work.remove)
        sim = SimulatedDisplay(Workspace.sim, work, "com1")
        self.addCleanup(sim.stop)
        agent = Agent(Workspace.agent, work, {"totem": "com1"}, token=TOKEN)
        self.addCleanup(agent.stop)
        browser = Browser(work)
        self.addCleanup(browser.quit)
        driver = browser.driver
        driver.get(agent.url + "/")

        dialog = driver.find_element("id", "jeton-dialogue")
        wait_for(lambda: dialog.get_attribute("open") is not None, "the page asks for the token")
        box = driver.find_element("id", "jeton")
        self.assertEqual(box.get_attribute("type"), "password")
        box.send_keys("pas-le-bon")
        driver.find_element("id", "jeton-valider").click()
        wait_for(lambda: "refusé" in driver.find_element("id", "jeton-erreur").text,
                 "a wrong token is refused")
        box.send_keys(TOKEN)
        driver.find_element("id", "jeton-valider").click()
        wait_for(lambda: driver.find_elements("css selector", '[data-afficheur="totem"]'),
                 "the display appears once the token is given")

        # Kept for the tab only, never in the address.
        self.assertEqual(driver.execute_script("return sessionStorage.getItem('totem-jeton')"), TOKEN)
        self.assertEqual(driver.execute_script("return localStorage.length"), 0)
        self.assertNotIn(TOKEN, driver.current_url)

        # A reload does not ask again, and sending works with the token.
        driver.get(agent.url + "/")
        card = lambda: driver.find_elements("css selector", '[data-afficheur="totem"]')
        wait_for(card, "the display appears again")
        self.assertIsNone(driver.find_element("id", "jeton-dialogue").get_attribute("open"))
        box = card()[0].find_element("css selector", 'input[name="sp98"]')
        replace_text(box, "1,888")
        card()[0].find_element("css selector", "button.afficher").click()
        wait_for(lambda: "1,888" in sim.output(), "the simulator receives the set")


if __name__ == "__main__":
    sys.exit(run_tests(TokenTest))
