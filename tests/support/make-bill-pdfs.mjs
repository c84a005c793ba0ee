// Writes PDF invoices with Swiss QR bills into the folder given as the first
// argument, and truth.json beside them: for every file the bills it holds
// (creditor, amount, currency, reference) in page order. The pages are drawn
// by an independent QR-bill library, as accounting programs draw them.
import PDFDocument from "pdfkit";
import { SwissQRBill } from "swissqrbill/pdf";
import { createWriteStream, writeFileSync, readFileSync, mkdtempSync, rmSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { tmpdir } from "node:os";

const out = process.argv[2];
if (!out) {
    console.error("usage: make-bill-pdfs.mjs FOLDER");
    process.exit(2);
}

const A4 = [595.28, 841.89];
const billHeight = 297.64; // 105 mm

function bill({ creditor, amount, currency, reference, language = "DE", debtor = true }) {
    const data = {
        currency,
        creditor: { account: reference && !reference.startsWith("RF") ? "CH44 3199 9123 0008 8901 2" : "CH58 0079 1123 0008 8901 2",
                    address: "Bahnhofstrasse", buildingNumber: 7, city: "Zürich", country: "CH", name: creditor, zip: 8001 },
    };
    if (amount !== undefined) data.amount = amount;
    if (reference) data.reference = reference;
    if (debtor) data.debtor = { address: "Rue du Lac", buildingNumber: 12, city: "Genève", country: "CH", name: "Łukasz Škoda", zip: 1204 };
    return { data, options: { language } };
}

function truthOf(b) {
    return {
        creditor: b.data.creditor.name,
        amount: b.data.amount === undefined ? "" : b.data.amount.toFixed(2),
        currency: b.data.currency,
        reference: (b.data.reference ?? "").replace(/ /g, ""),
    };
}

function letter(doc, text) {
    doc.fontSize(14).text("Rechnung", 60, 80);
    doc.fontSize(10).text(text, 60, 120, { width: 470 });
}

// Resolves once the file is on disk.
function write(name, pages, docOptions = {}) {
    return new Promise((resolve) => {
        const doc = new PDFDocument({ size: A4, autoFirstPage: false, ...docOptions });
        const stream = createWriteStream(join(out, name));
        doc.pipe(stream);
        for (const page of pages) {
            doc.addPage({ size: page.size ?? A4, margin: 0 });
            page.draw(doc);
        }
        doc.end();
        stream.on("finish", resolve);
    });
}

const qrReference = "21 00000 00003 13947 14300 09017";
const scorReference = "RF18 5390 0754 7034";
const bills = {
    de: bill({ creditor: "Müller & Partner Treuhand", amount: 1199.95, currency: "CHF", reference: qrReference }),
    fr: bill({ creditor: "Société Électrique du Léman", amount: 87.3, currency: "EUR", reference: scorReference, language: "FR" }),
    it: bill({ creditor: "Ticino Gas SA", currency: "CHF", language: "IT", debtor: false }),
    en: bill({ creditor: "Alpine Software Ltd", amount: 12.5, currency: "CHF", reference: qrReference, language: "EN" }),
};
const truth = {};

async function main() {
    await write("invoice.pdf", [
        { draw: (d) => letter(d, "Für unsere Leistungen im Dezember erlauben wir uns, Ihnen zu verrechnen: CHF 1199.95.") },
        { draw: (d) => { letter(d, "Zahlteil"); new SwissQRBill(bills.de.data, bills.de.options).attachTo(d); } },
    ]);
    truth["invoice.pdf"] = { pages: 2, bills: [truthOf(bills.de)], pagesWithoutBill: [1] };

    await write("two-on-one-page.pdf", [{ draw: (d) => {
        new SwissQRBill(bills.fr.data, bills.fr.options).attachTo(d, 0, 0);
        new SwissQRBill(bills.en.data, bills.en.options).attachTo(d, 0, A4[1] - billHeight);
    } }]);
    truth["two-on-one-page.pdf"] = { pages: 1, bills: [truthOf(bills.fr), truthOf(bills.en)], pagesWithoutBill: [] };

    await write("three-languages.pdf", [bills.fr, bills.it, bills.en].map((b) => ({
        draw: (d) => new SwissQRBill(b.data, b.options).attachTo(d),
    })));
    truth["three-languages.pdf"] = { pages: 3, bills: [bills.fr, bills.it, bills.en].map(truthOf), pagesWithoutBill: [] };

    await write("rotated.pdf", [{ size: [A4[1], A4[0]], draw: (d) => {
        // A landscape page with the bill drawn a quarter turn round.
        d.save().rotate(90, { origin: [0, 0] }).translate(0, -A4[1]);
        new SwissQRBill(bills.de.data, bills.de.options).attachTo(d);
        d.restore();
    } }]);
    truth["rotated.pdf"] = { pages: 1, bills: [truthOf(bills.de)], pagesWithoutBill: [] };

    await write("password.pdf", [{ draw: (d) => new SwissQRBill(bills.en.data, bills.en.options).attachTo(d) }],
        { userPassword: "geheim", ownerPassword: "owner" });
    truth["password.pdf"] = { pages: 1, bills: [truthOf(bills.en)], pagesWithoutBill: [], password: "geheim" };

    await write("no-bill.pdf", [{ draw: (d) => letter(d, "Mahnung ohne Einzahlungsschein.") }]);
    truth["no-bill.pdf"] = { pages: 1, bills: [], pagesWithoutBill: [1] };

    // A page as a scanner makes it: the drawn page turned into pixels at
    // 150 dpi and put back as a picture.
    const work = mkdtempSync(join(tmpdir(), "bills-"));
    execFileSync("pdftoppm", ["-r", "150", "-gray", "-png", "-singlefile", join(out, "invoice.pdf"), join(work, "page")],
                 { stdio: "ignore" });
    // pdftoppm draws the first page only with -singlefile; the bill is on the second.
    execFileSync("pdftoppm", ["-r", "150", "-gray", "-png", "-f", "2", "-l", "2", "-singlefile",
                              join(out, "invoice.pdf"), join(work, "bill")], { stdio: "ignore" });
    const picture = readFileSync(join(work, "bill.png"));
    await write("scanned.pdf", [{ draw: (d) => d.image(picture, 0, 0, { width: A4[0], height: A4[1] }) }]);
    truth["scanned.pdf"] = { pages: 1, bills: [truthOf(bills.de)], pagesWithoutBill: [] };
    rmSync(work, { recursive: true, force: true });

    // Hostile documents: far too many pages, and a page of 10 m x 10 m.
    await write("many-pages.pdf", Array.from({ length: 10000 }, () => ({ draw: () => {} })));
    await write("huge-page.pdf", [{ size: [28346, 28346], draw: () => {} }]);

    writeFileSync(join(out, "truth.json"), JSON.stringify(truth, null, 1));
}

main().catch((e) => { console.error(e); process.exit(1); });
