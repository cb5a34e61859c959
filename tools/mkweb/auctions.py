#!/usr/bin/env python3
"""The auction house's pages of the demo web: the search results of each listing and each
auctioneer's deal page, under the paths the demo server's address table fills in (keys 5, 6, 7, 8,
21, 22 and 59; see tools/dbserver/handlers_auctions.cpp, whose lots these pages list).

    auctions.py OUT_DIR

Each result row links back into the client: the car's name calls Auctions_ViewCar (car instance,
vehicle, skin, flag byte, auction id), "Bid" calls Auctions_Info (item key, auction id), their
numbers without blanks (the HTML view encodes a blank in a link as %20). Queries
are left to the server: the demo serves one page per listing whatever the filter says."""
import html
import os
import sys

# Lots of the stand-in server: auction id, auctioneer, item key, vehicle, skin, title, price, ends.
LOTS = [
    (9001, 8, 70001, 1001, 1, "Stinger GT, factory fresh", 12000, "2031-06-30 18:00"),
    (9002, -1, 70001, 1001, 1, "Stinger GT, weekend car (Vexa)", 9500, "2031-05-01 20:30"),
    (9005, -1, 70001, 1001, 1, "Stinger GT, project (Redline)", 30000, "2026-01-01 00:00"),
    (9003, 14, 70072, 0, 0, "Intake manifold, new", 400, "2031-04-12 09:15"),
    (9004, 14, 70005, 0, 0, "Street tyre, barely used (Vexa)", 220, "2025-01-10 12:00"),
]
DEALERS = {8: "Original GM", 5: "Classic Chrysler", 6: "All Factory Ford", 3: "Fat Fender Freddy's",
           7: "Shoebox Showroom", 1: "Muscle Mike's", -1: "Player hosted auctions", 14: "Spark Plug Parts"}
ENDED = {9004}  # 9005 is listed, but the server takes no more bids on it
DEMO_PERSONA_LOTS = {9004}  # the demo player leads or won these


def page(title, rows, parts=False):
    out = ["<!DOCTYPE html>", "<html>", "<head><title>%s</title></head>" % html.escape(title),
           '<body bgcolor="#101820" text="#e0e0e0" link="#ffd040">', "<h3>%s</h3>" % html.escape(title)]
    if not rows:
        out.append("<p>No auctions here right now.</p>")
    else:
        out.append('<table width="100%" cellpadding="2">')
        out.append("<tr><th align=\"left\">Item</th><th align=\"right\">Price</th><th>Ends</th><th></th></tr>")
        for auction, _, item, vehicle, skin, title_, price, ends in rows:
            view = ("KESTRIX:Auctions_Info(%d,%d)" % (item, auction) if parts
                    else "KESTRIX:Auctions_ViewCar(%d,%d,%d,0,%d)" % (item, vehicle, skin, auction))
            out.append('<tr><td><a href="%s">%s</a></td><td align="right">$%s</td><td>%s</td>'
                       '<td><a href="KESTRIX:Auctions_Info(%d,%d)">Bid</a></td></tr>'
                       % (view, html.escape(title_), "{:,}".format(price), ends, item, auction))
        out.append("</table>")
    out += ["</body>", "</html>", ""]
    return "\n".join(out)


def deal(dealer):
    name = DEALERS.get(dealer, "Auctions")
    return ("<!DOCTYPE html>\n<html>\n<head><title>%s</title></head>\n"
            '<body bgcolor="#101820" text="#e0e0e0">\n<p><b>%s</b></p>\n'
            "<p>Deal of the week: no buyer's fee on any lot.</p>\n</body>\n</html>\n") % (name, name)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = os.path.join(sys.argv[1], "auction")
    os.makedirs(folder, exist_ok=True)
    files = {}
    for dealer, name in DEALERS.items():
        current = [l for l in LOTS if l[1] == dealer and l[0] not in ENDED]
        done = [l for l in LOTS if l[1] == dealer and l[0] in ENDED]
        if dealer == 14:
            files["parts.html"] = page(name + ": current auctions", current, parts=True)
            files["partsdone.html"] = page(name + ": completed auctions", done, parts=True)
        else:
            files["cars_%d.html" % dealer] = page(name + ": current auctions", current)
            files["done_%d.html" % dealer] = page(name + ": completed auctions", done)
        files["deal_%d.html" % dealer] = deal(dealer)
    files["mycars.html"] = page("My car auctions", [l for l in LOTS if l[1] != 14 and l[0] in DEMO_PERSONA_LOTS])
    files["myparts.html"] = page("My part auctions", [l for l in LOTS if l[1] == 14 and l[0] in DEMO_PERSONA_LOTS],
                                 parts=True)
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
