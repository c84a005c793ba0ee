"""Random payment-slip code lines with correct check digits, in every layout
the code-line model knows, written as they are printed (normalised form)."""

MOD10_TABLE = [0, 9, 4, 6, 8, 2, 7, 1, 3, 5]


def mod10(digits):
    carry = 0
    for d in digits:
        carry = MOD10_TABLE[(carry + int(d)) % 10]
    return str((10 - carry) % 10)


def digits(rng, n):
    return "".join(rng.choice("0123456789") for _ in range(n))


def with_check(body):
    return body + mod10(body)


def amount(rng):
    francs = rng.choice([0, rng.randrange(1, 100), rng.randrange(1, 100000), rng.randrange(1, 100000000)])
    return "%08d%02d" % (francs, rng.randrange(100))


def participant(rng):
    return with_check(rng.choice(["01", "30", "60", "80"]) + digits(rng, 6))


def total_check_5_15(rest):
    ds = [int(c) for c in rest if c.isdigit()]
    weights = [4, 3, 2, 7, 6, 5]
    s = sum(d * weights[i % 6] for i, d in enumerate(ds))
    r = s % 11
    return 0 if r == 0 else 11 - r


def line_of_type(rng, t):
    if t in (1, 9, 3, 12):
        doc = "21" if t in (9, 12) else rng.choice(["01", "03", "04", "11", "14"])
        head = with_check(doc + amount(rng))
        ref = with_check(digits(rng, 26 if t in (1, 9) else 15))
        return "%s>%s+ %s>" % (head, ref, participant(rng))
    if t in (2, 10, 11, 14, 15, 16, 4, 13):
        prefix = {2: "04", 4: "04", 10: "31", 13: "31", 11: "33", 14: "41", 15: "42", 16: "43"}[t]
        head = with_check(prefix)
        ref = with_check(digits(rng, 26 if t not in (4, 13) else 15))
        return "%s>%s+ %s>" % (head, ref, participant(rng))
    if t == 5:
        part = with_check(digits(rng, 4))
        tail = digits(rng, 2) + rng.choice(["01", "03"]) + digits(rng, 7) + digits(rng, 2)
        ref = digits(rng, 15)
        # The total check covers the digits after itself, so it is computed last.
        after = tail + ref + part
        return "<%02d%s> %s+ %s>" % (total_check_5_15(after), tail, ref, part)
    if t == 6:
        return "%s+ %s>" % (digits(rng, 15), with_check(digits(rng, 4)))
    if t == 7:
        ref = with_check(digits(rng, 26))
        field = digits(rng, 2) + with_check(digits(rng, 5))
        return "%s+ %s>" % (ref, with_check(field))
    if t == 8:
        return participant(rng) + ">"
    raise ValueError(t)


LAYOUTS = list(range(1, 17))


def random_line(rng):
    return line_of_type(rng, rng.choice(LAYOUTS))
