"""The peer of photo_bench: the same preparation steps with Pillow at its best (and numpy for
the orientation's counters). Prints one JSON line: stage times, output kind and size."""
import base64
import io
import json
import sys
import time

import numpy as np
from PIL import Image, ImageChops, ImageEnhance, ImageFilter, ImageOps

LADDER = [88, 84, 80, 76, 72, 68, 64, 60]


def otsu(hist):
    total = sum(hist)
    if total <= 0:
        return 165
    sum_all = sum(i * h for i, h in enumerate(hist))
    sum_b, w_b, best, threshold = 0.0, 0, 0.0, 165
    for i in range(256):
        w_b += hist[i]
        if w_b == 0:
            continue
        w_f = total - w_b
        if w_f == 0:
            break
        sum_b += i * hist[i]
        m_b = sum_b / w_b
        m_f = (sum_all - sum_b) / w_f
        between = w_b * w_f * (m_b - m_f) * (m_b - m_f)
        if between > best:
            best, threshold = between, i
    return max(80, min(220, threshold))


def shadow_free(gray):
    background = gray.filter(ImageFilter.GaussianBlur(24))
    return ImageOps.autocontrast(ImageOps.invert(ImageChops.subtract(background, gray)), cutoff=1)


def main(path, kind):
    stages = {}
    clock = time.perf_counter
    start = t = clock()
    with open(path, "rb") as f:
        data_uri = "data:image/%s;base64,%s" % (kind, base64.b64encode(f.read()).decode())
    raw = base64.b64decode(data_uri.split(",", 1)[1])
    img = Image.open(io.BytesIO(raw))
    img = ImageOps.exif_transpose(img).convert("RGB")
    stages["decode"] = clock() - t
    t = clock()
    if max(img.size) > 2600:
        img.thumbnail((2600, 2600), Image.LANCZOS)
    stages["reduce"] = clock() - t
    t = clock()
    mask = img.convert("L").point(lambda v: 255 if v < 245 else 0)
    box = mask.getbbox()
    if box and box[2] - box[0] >= 40 and box[3] - box[1] >= 20:
        img = img.crop((max(0, box[0] - 12), max(0, box[1] - 12),
                        min(img.width, box[2] + 12), min(img.height, box[3] + 12)))
    stages["crop"] = clock() - t
    t = clock()
    if img.height >= 1.15 * img.width:
        work = img.convert("L")
        work.thumbnail((900, 900), Image.LANCZOS)
        work = shadow_free(work)
        ink = np.asarray(work) < otsu(work.histogram())
        rows, cols = ink.sum(axis=1), ink.sum(axis=0)
        if cols.var() > 1.35 * rows.var():
            img = img.transpose(Image.ROTATE_90)
    stages["orient"] = clock() - t
    t = clock()
    gray = img.convert("L")
    luminance = Image.blend(ImageOps.autocontrast(gray, cutoff=1), shadow_free(gray), 0.72)
    luminance = ImageEnhance.Contrast(luminance).enhance(1.12)
    luminance = luminance.filter(ImageFilter.UnsharpMask(radius=1.0, percent=110, threshold=3))
    _, cb, cr = img.convert("YCbCr").split()
    img = Image.merge("YCbCr", (luminance, cb, cr)).convert("RGB")
    stages["enhance"] = clock() - t
    t = clock()
    jpeg = None
    for q in [88] + LADDER:
        buf = io.BytesIO()
        img.save(buf, "JPEG", quality=q, optimize=True, progressive=True)
        jpeg = buf.getvalue()
        if len(jpeg) <= 1000000:
            break
    stages["ladder"] = clock() - t
    t = clock()
    buf = io.BytesIO()
    img.save(buf, "PNG", optimize=True)
    png = buf.getvalue()
    stages["png"] = clock() - t
    chosen, subtype = (png, "png") if len(png) < len(jpeg) else (jpeg, "jpeg")
    result = "data:image/%s;base64,%s" % (subtype, base64.b64encode(chosen).decode())
    stages["total"] = clock() - start
    print(json.dumps({"stages": stages, "kind": subtype, "bytes": len(chosen),
                      "width": img.width, "height": img.height, "uri_chars": len(result)}))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
