"""What is printed on the synthetic slips: code lines, QR-bill payloads,
IBAN label lines and plain text, each with the truth a reader should get."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "train-codeline"))
import codelines  # noqa: E402  (valid code lines of every layout)

NAMES = ["Muster AG", "Beispiel GmbH", "Robert Schneider SA", "Pia-Maria Rutschmann-Schnyder",
         "Velo Huber", "Gemeinde Oberdorf", "Elektro Meier & Co", "Verein Sonnenhof"]
STREETS = [("Rue du Lac", "1268"), ("Grosse Marktgasse", "28"), ("Bahnhofstrasse", "1"),
           ("Via Cantonale", "12a"), ("Chemin des Vignes", "7")]
TOWNS = [("2501", "Biel"), ("9400", "Rorschach"), ("8001", "Zürich"), ("6900", "Lugano"),
         ("1201", "Genève"), ("3011", "Bern")]
MESSAGES = ["Rechnung Nr. 3139 für Gartenarbeiten", "Abonnement 2027", "Facture 784-12",
            "Mitgliederbeitrag", "Order of 15 June", "Ratenzahlung 3/12", ""]
WORDS = ("Rechnung Zahlbar innert Tagen Betrag Konto Empfangsschein Annahmestelle Referenz "
         "Zahlungsteil Vielen Dank für Ihren Auftrag Lieferung Datum Kunde Nummer Menge Preis "
         "Total Mehrwertsteuer Adresse Telefon Bemerkungen").split()


def mod97(digits):
    return int(digits) % 97


def iban_check(country, bban):
    rearranged = bban + country + "00"
    number = "".join(str(int(c, 36)) for c in rearranged)
    return "%02d" % (98 - mod97(number))


def swiss_iban(rng, qr_iban=False, country="CH"):
    clearing = "%05d" % (rng.randrange(30000, 31999) if qr_iban else rng.randrange(100, 9999))
    bban = clearing + codelines.digits(rng, 12)
    return country + iban_check(country, bban) + bban


def grouped(iban):
    return " ".join(iban[i:i + 4] for i in range(0, len(iban), 4))


def qr_reference(rng):
    return codelines.with_check(codelines.digits(rng, 26))


def creditor_reference(rng):
    body = "".join(rng.choice("0123456789ABCDEFGHJKLMNPQRSTUVWXYZ") for _ in range(rng.randrange(5, 15)))
    return "RF" + iban_check("RF", body) + body


def address(rng, name):
    street, number = rng.choice(STREETS)
    zip_code, town = rng.choice(TOWNS)
    return ["S", name, street, number, zip_code, town, "CH"]


def qr_bill_payload(rng):
    """A Swiss QR-bill payload (version 2.0, combined or structured addresses)."""
    ref_type = rng.choice(["QRR", "SCOR", "NON"])
    iban = swiss_iban(rng, qr_iban=ref_type == "QRR")
    if ref_type == "QRR":
        reference = qr_reference(rng)
    elif ref_type == "SCOR":
        reference = creditor_reference(rng)
    else:
        reference = ""
    amount = "" if rng.random() < 0.15 else "%d.%02d" % (rng.randrange(1, 20000), rng.randrange(100))
    debtor = address(rng, rng.choice(NAMES)) if rng.random() < 0.8 else [""] * 7
    lines = (["SPC", "0200", "1", iban] + address(rng, rng.choice(NAMES)) + [""] * 7 +
             [amount, rng.choice(["CHF", "EUR"])] + debtor + [ref_type, reference, rng.choice(MESSAGES), "EPD"])
    return "\r\n".join(lines)


def plain_text(rng, words=9):
    return " ".join(rng.choice(WORDS) for _ in range(words))


def codeline(rng):
    layout = rng.choice(codelines.LAYOUTS)
    return layout, codelines.line_of_type(rng, layout)


def codeline_with_zero_run(rng, run):
    """A code line whose reference (every digit field of 15 digits or more)
    starts with `run` zeros, as references padded to their full length are
    printed; the check digits are computed over the padded field."""
    plain = codelines.digits

    def padded(r, n):
        if n < 15:
            return plain(r, n)
        zeros = min(run, n - 2)
        return "0" * zeros + plain(r, n - zeros)

    codelines.digits = padded
    try:
        return codeline(rng)
    finally:
        codelines.digits = plain
