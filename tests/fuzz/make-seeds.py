#!/usr/bin/env python3
"""Writes the starting inputs of every fuzz target into corpus/<target>/.

The committed corpus is what a campaign kept after minimising these (see
README.md); run this only to start a corpus afresh, then minimise it."""
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(ROOT))
START = bytes([0x60, 0x65, 0x74, 0x74])
MAGIC = b"MRV.ZKSCAN.01\0"


def frame(msg_type, payload, little=False):
    order = "<" if little else ">"
    return START + struct.pack(order + "HI", msg_type, len(payload)) + payload


def png(width, height):
    raw = b"".join(b"\0" + bytes([200]) * width for _ in range(height))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def jpeg():
    """An 8 x 4 grey baseline JPEG."""
    return bytes.fromhex(
        "ffd8ffe000104a46494600010101006400640000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d"
        "283a333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffc0000b08000400080101"
        "1100ffc4001f0000010501010101010100000000000000000102030405060708090a0bffc400b51000020103030204030505"
        "04040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a"
        "25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a8384858687"
        "88898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2"
        "e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffda0008010100003f002bffd9")


def records(path):
    """The messages of a .zkscan file: (type, header, payload)."""
    data = open(path, "rb").read()[len(MAGIC):]
    at = 0
    while at + 14 <= len(data):
        header = data[at + 4:at + 14]
        msg_type, size = struct.unpack(">HI", header[4:])
        yield msg_type, header, data[at + 14:at + 14 + size]
        at += 14 + size


def write(target, name, data):
    folder = os.path.join(ROOT, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def main():
    scans = [os.path.join(SOURCE, "tests", "corpus", n) for n in ("qr-000.zkscan", "codeline-000.zkscan")]
    messages = [m for path in scans for m in records(path)]
    mrv = next(p for t, _, p in messages if t == 0x36)
    management = {
        0x1303: b"\x01", 0x1310: bytes([192, 168, 1, 9, 255, 255, 255, 0]), 0x1312: b"zettik-7\0",
        0x1315: bytes(range(1, 7)), 0x1316: b"\x05", 0x1317: b"\x13\x88", 0x1401: b"\x01\x02\x00\x07",
        0x1402: b"\x55", 0x1403: b"\x04home\x06office", 0x1404: b"\x04home\x01", 0xFF00: b"\x01\x02",
        0xFFFF: b"\x03",
    }
    # The receive path: real streams, small messages, byte-order recovery, big claims.
    write("fuzz_receiver", "scan-qr", b"\x10" + b"".join(START + h[4:] + p for _, h, p in records(scans[0])))
    write("fuzz_receiver", "scan-codeline", b"\x40" + b"".join(START + h[4:] + p for _, h, p in records(scans[1])))
    write("fuzz_receiver", "buttons", b"\x00" + frame(0x30, b"") + frame(0x32, b"") + frame(0x39, b"SPC\n0200\n1"))
    write("fuzz_receiver", "little-endian", b"\x01" + frame(0x39, b"hello", little=True))
    write("fuzz_receiver", "pictures", b"\x81" + frame(0x3A, jpeg()) + frame(0x38, png(6, 3)))
    write("fuzz_receiver", "management", b"\x02" + b"".join(frame(t, p) for t, p in management.items()))
    write("fuzz_receiver", "huge-mrv", b"\x03" + frame(0x36, b"\x01\xff\xff\xff\x7f\xff\xff\xff\x7f\x05"))
    write("fuzz_receiver", "ulvar", b"\x04" + frame(0x31, b"\xff\x10\x81\x02\xff"))
    # The decoders on their own.
    write("fuzz_frames", "mrv", b"\x00" + mrv[1:])
    write("fuzz_frames", "mrv-huge", b"\x00\xff\xff\xff\x7f\x81\x00\x05")
    write("fuzz_frames", "ulvar", b"\x01\xff\x10\x81\x02\xff\x20\x83\x01")
    write("fuzz_frames", "multibyte29", b"\x02\x05\x81\x00\xff\xff\xff\x7f")
    write("fuzz_frames", "png", b"\x03" + png(6, 3))
    write("fuzz_frames", "png-huge", b"\x03" + png(1, 1).replace(struct.pack(">II", 1, 1), struct.pack(">II", 90000, 90000)))
    write("fuzz_frames", "jpeg", b"\x03" + jpeg())
    for msg_type, payload in management.items():
        write("fuzz_management", "%04x" % msg_type, struct.pack(">H", msg_type) + payload)
    write("fuzz_zkscan", "qr", open(scans[0], "rb").read())
    write("fuzz_zkscan", "codeline", open(scans[1], "rb").read())
    write("fuzz_zkscan", "short", MAGIC + b"\0\0\0\1" + frame(0x30, b"") + b"\0\0\0\2" + frame(0x39, b"BCD\n002\n1"))
    write("fuzz_tlskey", "installed", b"\x10" + open(os.path.join(SOURCE, "data", "TlsKey.hex"), "rb").read())
    write("fuzz_tlskey", "blanks", b"\x08# key\n0a 1B 2c 3D\n  4e5F # end\n")
    cci = open(os.path.join(SOURCE, "data", "ZkPenConfig.cci"), "rb").read()
    write("fuzz_cci", "installed", cci)
    write("fuzz_cci", "small", b"[KREDITOR]\nKred1=A\nKred2=<nicht definiert>\n[A]\nLine1=x := y\n=v\n; c\n")
    write("fuzz_settings", "all", b"""[Application]\nLanguage=2\nRclAllFonts=true\nPreview=false
WizzardAlreadyRun=true\n[Reader]\nLanguage=1\n[Softwares]\nPreferred=A, B\nSelected=A\n[Device]
Transport=3\nBtAddr=12345678901\nBtPort=5\nHostName=@ByteArray(scanner\\0x)\nTcpPort=5000
[Frontend]\nStatus=ok\n[Debug]\nDoLogging=true\nDevComLog=false\nUseTls=true\nWebSource=http://127.0.0.1/
WebChannelPort=12345\n[Security]\nTlsKeyFile=/tmp/key.hex\n""")
    write("fuzz_settings", "odd", b"[Device]\nTransport=-1\nBtAddr=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5)\n"
                                  b"[Application]\nLanguage=99\n")
    write("fuzz_commandline", "all", b"-addr=10.0.0.1/5000\0-trans=TCP\0scan.zkscan")
    write("fuzz_commandline", "bad", b"-addr=x\0-trans=usb\0-v")
    script = [line.split(b"=", 1)[1] for line in cci.splitlines() if line.startswith(b"Line")]
    write("fuzz_script_compile", "installed", b"\n".join(script[:60]))
    write("fuzz_script_compile", "eval", b"\x01EVAL:=a:b\nEVAL:qr(\"IBAN\")\nSTRING:\"x\"\nDELAY:20\nWENN_IBAN...\n"
                                         b"...SONST...\nTAB\n...BEDINGUNG_AUFHEBEN\nCOMMITCB:text/plain")
    codeline = b"0100000123458>000000000000000012345678903+ 010123453>"
    write("fuzz_script_run", "codeline", b"\x00" + codeline + b"\x1e" + b"\n".join(script[:34]))
    write("fuzz_script_run", "qr", b"\x01SPC\n0200\n1\nCH4431999123000889012\x1e"
                                   b"WENN_SPC_0200...\nEVAL:qr(\"IBAN\")\nTAB\n...BEDINGUNG_AUFHEBEN")
    write("fuzz_script_run", "iban", b"\x02CH9300762011623852957\x1eWENN_IBAN...\nEVAL:iban()\nBEGINCB\n"
                                     b"STRING:x\nCOMMITCB\nENTER\n...BEDINGUNG_AUFHEBEN")
    write("fuzz_script_run", "text", b"\x03Hallo\x1eWENN_TEXT...\nEVAL:text()\nSHIFT_TAB\n...SONST...\n"
                                     b"ALT_DOWN\n...BEDINGUNG_AUFHEBEN")
    write("fuzz_expressions", "qr", b"qr(\"IBAN\") + qrlc() + qr(3)\nSPC\n0200\n1\nCH4431999123000889012")
    write("fuzz_expressions", "codeline", b"bc()+betr()+refnr()+p1()+tnr()+clrnr()+esrtyp()\n" + codeline)
    write("fuzz_expressions", "text", b"var n = text().length; n > 2 ? iban().substr(0, 4) : 'x'\nHallo")
    for name, line in (("orange", codeline), ("orange16", b"0100000123458>0000000012345676+ 010123453>"),
                       ("five", b"<080001000012345> 000000000123457+ 12347>"),
                       ("red", b"000000000000000012345678903+ 001234570>")):
        write("fuzz_codeline", name, line)
    for code in range(1, 10):
        write("fuzz_qrtext", "bcd-%d" % code, b"BCD\n002\n%d\nSCT\nBIC\nName \xe9\xb5\nAT611904300234573201" % code)
    write("fuzz_qrtext", "spc", "SPC\n0200\n1\nCH44\nK\nMüller".encode())
    write("fuzz_webchannel", "init", b'{"type":3,"id":1}')
    write("fuzz_webchannel", "invoke", b'{"type":6,"object":"probe","method":"take","args":[1,"x",[2]],"id":2}')
    write("fuzz_webchannel", "property", b'{"type":9,"object":"probe","property":1,"value":"y"}')
    write("fuzz_webchannel", "signal", b'{"type":7,"object":"probe","signal":"textChanged"}')
    write("fuzz_webchannel", "idle", b'{"type":4}')


if __name__ == "__main__":
    sys.exit(main())
