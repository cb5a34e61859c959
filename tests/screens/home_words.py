"""Reads the home page's amounts in words and cheque dates (one per line: W, amount, words; or D,
year, month, day, text) and checks them against num2words and strftime in the C locale. Words are
compared after folding case, "and", hyphens and commas. Prints the count that agree; exits 1 on
the first that does not."""
import locale
import re
import sys
import time

from num2words import num2words


def fold(text):
    text = text.lower().replace("-", " ").replace(",", " ")
    return " ".join(w for w in text.split() if w != "and")


def main(path):
    locale.setlocale(locale.LC_TIME, "C")
    agreed = 0
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "W":
                amount, ours = int(fields[1]), fields[2]
                theirs = num2words(amount, lang="en") if amount else ""
                if fold(ours) != fold(theirs):
                    print(f"{amount}: ours {ours!r}, num2words {theirs!r}")
                    return 1
                if ours and not re.fullmatch(r"(\S+ )+", ours):
                    print(f"{amount}: every word is not followed by one blank: {ours!r}")
                    return 1
            elif fields[0] == "D":
                year, month, day, ours = int(fields[1]), int(fields[2]), int(fields[3]), fields[4]
                theirs = time.strftime("%d-%b-%Y", (year, month, day, 0, 0, 0, 0, 1, -1))
                if ours != theirs:
                    print(f"{year}-{month}-{day}: ours {ours!r}, strftime {theirs!r}")
                    return 1
            agreed += 1
    print(f"{agreed} agree")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
