#!/usr/bin/env python3
"""Writes seeds of 600 KB to 900 KB for every fuzz target into OUTDIR/<target>/.

Length control starts libFuzzer on small inputs and grows them slowly, so without large
seeds a run of minutes never reaches the sizes where linear readers and their limits
matter. A target named here gets inputs shaped like what it reads; any other target gets
its largest real seed repeated.
"""
import json
import pathlib
import sys

TARGET = 700_000


def repeat_until(unit, head="", tail=""):
    body = []
    size = len(head) + len(tail)
    i = 0
    while size < TARGET:
        piece = unit(i)
        body.append(piece)
        size += len(piece)
        i += 1
    return head + "".join(body) + tail


def products():
    return repeat_until(
        lambda i: f'<PRODUCT number="{i}" name="Chargrilled Chicken &amp; Fries {i}" price1="9.50" '
        f'price2="5.00" group="{i % 40}"><QTY2>1</QTY2><ALLERGENS>1,4</ALLERGENS></PRODUCT>',
        "<PRODUCTS>", "</PRODUCTS>")


def groups():
    return repeat_until(
        lambda i: f'<PRODUCTGROUP name="Group {i}" number="{i}" backcolour="FF{i % 256:02X}00">'
        + "".join(f'<PRODUCT number="{i * 10 + k}" text="Key &amp; {k}"/>' for k in range(8))
        + '<LISTPLU number="3"/><PLUNUMBER/></PRODUCTGROUP>',
        "<PRODUCTGROUPS>", "</PRODUCTGROUPS>")


def tables():
    return repeat_until(
        lambda i: f"<TABLE><NUMBER>{i}</NUMBER><ITEMS>3</ITEMS><TOTAL>36.90</TOTAL><CLERK>1</CLERK>"
        f"<COVERS>8</COVERS><TEXT>Party {i}</TEXT><BUSY>{i % 3}</BUSY><BILLPRINTED/></TABLE>",
        "<RESPONSE>", "</RESPONSE>")


def attributes():
    # One element of very many attributes: the reader must stay linear in their number.
    return repeat_until(lambda i: f' a{i}="{i}"', "<E", "/>")


def queue():
    items = {}
    size = 0
    i = 0
    while size < TARGET:
        msg = f"<CHECKPAYMENT><TABLE>{i}</TABLE><AMOUNT>12.50</AMOUNT></CHECKPAYMENT>\r\n"
        items[str(i)] = msg
        size += len(msg) + 12
        i += 1
    return json.dumps(items, indent=2)


def menus():
    menus = []
    size = 0
    i = 0
    while size < TARGET:
        m = {"name": f"Menu{i}", "label": f"Menu {i}", "text": f"Menu {i}", "image": "tick.png",
             "order": list(range(1, 30))}
        menus.append(m)
        size += len(json.dumps(m))
        i += 1
    return json.dumps(menus)


def floorplan_prefs():
    prefs = {str(level): {"portrait": {"x": 1.5, "y": -2.25, "scale": 1.0, "rotation": 0},
                          "landscape": {"x": 0, "y": 0, "scale": 2.0, "rotation": 90}}
             for level in range(TARGET // 120)}
    return json.dumps(prefs)


def settings():
    lines = ["<TILLHOST>127.0.0.1</TILLHOST>", "<PORT>5559</PORT>", "<SALETIMEOUT>15</SALETIMEOUT>"]
    return "\n".join(lines) + "\n<FLOORPLANPREFS>" + floorplan_prefs().replace("&", "&amp;").replace("<", "&lt;") \
        + "</FLOORPLANPREFS>\n<PRINTRECEIPT>TRUE</PRINTRECEIPT>\n"


def receipt():
    return repeat_until(lambda i: f"Line {i} of the card receipt \\| {i % 100}.50\n",
                        "1|01111100000000000000000000000000000000000\n")


def http_counted():
    body = "".join(f"line {i} of the update page\n" for i in range(TARGET // 24))
    return f"HTTP/1.1 200 OK\r\nContent-Length: {len(body)}\r\n\r\n" + body


def http_chunked():
    chunk = "x" * 1000
    return repeat_until(lambda i: f"{len(chunk):x}\r\n{chunk}\r\n",
                        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "0\r\n\r\n")


def http_headers():
    return repeat_until(lambda i: f"X-Header-{i}: {'v' * 3000}\r\n", "HTTP/1.1 200 OK\r\n", "\r\n")


def payment_record():
    message = "<CHECKPAYMENT><TABLE>7</TABLE><AMOUNT>12.50</AMOUNT><REFERENCE>" + "R" * TARGET \
        + "</REFERENCE></CHECKPAYMENT>\r\n"
    return json.dumps({"message": message, "card": True, "sent": True, "table": "7", "amount": 1250,
                       "before": {"open": True, "balance": 36.9, "serialNumber": "12"}, "reason": "lost"})


GENERATORS = {
    "payment_record": [payment_record],
    "http_reply": [http_counted, http_chunked, http_headers],
    "xml_node": [products, groups, attributes],
    "xml_plain": [products, tables, attributes],
    "product_reply": [products],
    "product_groups": [groups],
    "check_list_and_receipts": [tables],
    "persisted_state": [queue],
    "json_file": [queue, floorplan_prefs],
    "settings_json": [floorplan_prefs],
    "menu_file": [menus],
    "settings_read": [settings],
    "card_texts": [receipt],
}


def repeated_seed(seed_dir):
    files = sorted((p for p in seed_dir.glob("*") if p.is_file()), key=lambda p: p.stat().st_size)
    if not files:
        return None
    data = files[-1].read_bytes()
    if not data or len(data) >= TARGET:
        return None
    return data * (TARGET // len(data) + 1)


def main():
    out = pathlib.Path(sys.argv[1])
    names = sys.argv[2:]
    here = pathlib.Path(__file__).parent
    for name in names:
        folder = out / name
        folder.mkdir(parents=True, exist_ok=True)
        made = 0
        for gen in GENERATORS.get(name, []):
            (folder / f"large_{gen.__name__}").write_text(gen())
            made += 1
        if not made:
            data = repeated_seed(here / "seeds" / name)
            if data:
                (folder / "large_repeated").write_bytes(data)


if __name__ == "__main__":
    main()
