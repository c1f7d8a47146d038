"""The peer of generator_blocks_bench: the template generator's steps with Pillow, posting the
photo with urllib to the loopback fake. Prints one JSON line with the wall time of each run."""
import base64
import io
import json
import sys
import time
import urllib.request

from PIL import Image, ImageChops, ImageEnhance, ImageFilter, ImageOps

LADDER = [88, 84, 80, 76, 72, 68, 64, 60]


def shadow_free(gray):
    background = gray.filter(ImageFilter.GaussianBlur(24))
    return ImageOps.autocontrast(ImageOps.invert(ImageChops.subtract(background, gray)), cutoff=1)


def enhance(img):
    gray = img.convert("L")
    luminance = Image.blend(ImageOps.autocontrast(gray, cutoff=1), shadow_free(gray), 0.72)
    luminance = ImageEnhance.Contrast(luminance).enhance(1.12)
    luminance = luminance.filter(ImageFilter.UnsharpMask(radius=1.0, percent=110, threshold=3))
    _, cb, cr = img.convert("YCbCr").split()
    return Image.merge("YCbCr", (luminance, cb, cr)).convert("RGB")


def compress(img):
    jpeg = None
    for q in [88] + LADDER:
        buf = io.BytesIO()
        img.save(buf, "JPEG", quality=q, optimize=True, progressive=True)
        jpeg = buf.getvalue()
        if len(jpeg) <= 1000000:
            break
    buf = io.BytesIO()
    img.save(buf, "PNG", optimize=True)
    png = buf.getvalue()
    chosen, subtype = (png, "png") if len(png) < len(jpeg) else (jpeg, "jpeg")
    return "data:image/%s;base64,%s" % (subtype, base64.b64encode(chosen).decode())


def generator_ocr_blocks(value, url):
    raw = base64.b64decode(value.split(",", 1)[1])
    img = ImageOps.exif_transpose(Image.open(io.BytesIO(raw))).convert("RGB")
    if max(img.size) > 1800:
        img.thumbnail((1800, 1800), Image.LANCZOS)
    width, height = img.size
    prepared = compress(enhance(img))
    body = json.dumps({"model": "glm-ocr", "file": prepared}, ensure_ascii=False).encode()
    request = urllib.request.Request(url, data=body, headers={
        "Content-Type": "application/json", "Authorization": "Bearer sk-bench"})
    with urllib.request.urlopen(request, timeout=25) as response:
        answer = json.loads(response.read().decode())
    blocks = []
    for page in answer.get("layout_details") or []:
        for item in page or []:
            text = str(item.get("content") or "").strip()
            if text:
                blocks.append({"text": text[:1000], "bbox": item.get("bbox")})
    text = str(answer.get("md_results") or "").strip()
    return {"ok": True, "text": text, "blocks": blocks[:200], "width": width, "height": height,
            "ignored": []}


def main(path, url, runs):
    with open(path, "rb") as f:
        value = "data:image/jpeg;base64," + base64.b64encode(f.read()).decode()
    times, last = [], None
    for _ in range(runs):
        start = time.perf_counter()
        last = generator_ocr_blocks(value, url)
        times.append(time.perf_counter() - start)
    print(json.dumps({"times": times, "width": last["width"], "height": last["height"],
                      "blocks": len(last["blocks"])}))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
