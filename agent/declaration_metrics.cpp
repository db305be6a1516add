/*
 * Appends the journal chain's state and the declaration check to the caller's string as Prometheus
 * text. The chain gauge comes out on every call. Without a declaration view the output ends there,
 * and without competitor settings in the view it ends before the market gauges, so a feature that
 * is off leaves no family behind. Findings are counted here per display.
 */
#include "declaration_metrics.h"

#include <cstdio>

#include "agent/metrics.h"
#include "border/prometheus.h"

namespace totem::agent {

void RenderDeclarationMetrics(std::string& out, bool chainIntact,
                              const std::optional<declaration::DeclarationView>& declaration) {
    border::PrometheusFamily(
        out, "totem_journal_chain_intact", "gauge",
        "1 when the journal's last rows followed each other at start, 0 when it was altered.");
    out += std::string("totem_journal_chain_intact ") + (chainIntact ? "1" : "0") + "\n";
    if (!declaration) return;
    border::PrometheusFamily(out, "totem_declaration_feed_ok", "gauge",
                 "1 when the last reading of the national price feed was good, 0 when it failed.");
    // Both parts are needed: before the first reading there is no failure either, and the gauge
    // must still be 0.
    out += std::string("totem_declaration_feed_ok ") +
           (declaration->triedAt && !declaration->failure ? "1" : "0") + "\n";
    border::PrometheusFamily(out, "totem_declaration_checked_timestamp_seconds", "gauge",
                 "When the feed last gave a good declaration; 0 if it never did.");
    char t[32];
    // Milliseconds become seconds with three decimals: 1700000000123 gives 1700000000.123.
    std::snprintf(t, sizeof t, "%.3f",
                  declaration->checkedAt
                      ? static_cast<double>(platform::ToUnixMs(*declaration->checkedAt)) / 1000.0
                      : 0.0);
    out += std::string("totem_declaration_checked_timestamp_seconds ") + t + "\n";
    border::PrometheusFamily(out, "totem_declaration_check", "gauge",
                 "Each product's state against the declared price; 1 for its current state.");
    for (const auto& d : declaration->displays) {
        for (const auto& p : d.products) {
            // The state sits in a label and the value stays 1, so a product that changes state
            // ends one series and starts another. Without a product the fuel label tells the
            // sample apart.
            out += "totem_declaration_check{display=\"" + border::PrometheusLabel(d.display) + "\",product=\"" +
                   (p.product ? kProducts[*p.product].key : "") + "\",fuel=\"" +
                   (p.fuel ? declaration::FuelName(*p.fuel) : "") + "\",state=\"" +
                   declaration::StateCode(p.state) + "\"} 1\n";
        }
    }
    border::PrometheusFamily(out, "totem_declaration_findings", "gauge",
                 "Products whose sign an inspector would find against the declaration.");
    for (const auto& d : declaration->displays) {
        int findings = 0;
        for (const auto& p : d.products) findings += declaration::IsFinding(p.state) ? 1 : 0;
        // A display without findings still gets its 0, so its series does not vanish when the last
        // one is settled.
        out += "totem_declaration_findings{display=\"" + border::PrometheusLabel(d.display) + "\"} " +
               std::to_string(findings) + "\n";
    }
    if (!declaration->competitorSettings) return;
    // Figures arrive in thousandths of a euro and may carry a fraction: 1712.5 is written 1.7125,
    // which three decimals would lose.
    const auto figure = [&out](const char* name, const declaration::ProductMarket& m,
                               double milli) {
        char v[32];
        std::snprintf(v, sizeof v, "%.4f", milli / 1000.0);
        out += std::string(name) + "{product=\"" + kProducts[m.product].key + "\",fuel=\"" +
               declaration::FuelName(m.fuel) + "\"} " + v + "\n";
    };
    border::PrometheusFamily(out, "totem_competitor_median", "gauge",
                             "The competitors' median price of each product, euros per litre; "
                             "placeholders and implausible prices left out.");
    for (const auto& m : declaration->market) {
        // No median, no sample: a 0 here would read as a price.
        if (m.median) figure("totem_competitor_median", m, *m.median);
    }
    border::PrometheusFamily(out, "totem_price_gap_to_median", "gauge",
                             "Our sign's price less the competitors' median, euros per litre.");
    for (const auto& m : declaration->market) {
        // The gap keeps its sign: -15 is written -0.0150, a price below the median.
        if (m.gapToMedian) figure("totem_price_gap_to_median", m, *m.gapToMedian);
    }
}

}  // namespace totem::agent
