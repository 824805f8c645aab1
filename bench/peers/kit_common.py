"""What the Python-driven peers share: naming, the ICO size rule and the SVG wrapper."""

import os


def kit_name(path, naming):
    if naming == "source":
        return os.path.splitext(os.path.basename(path))[0]
    return "icon"


def ico_sizes(sizes):
    return [s for s in sizes if s <= 256]


def svg_document(title, size, payload):
    uri = "data:image/png;base64," + payload
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
        f' width="{size}" height="{size}" viewBox="0 0 {size} {size}" role="img"'
        ' aria-labelledby="title">\n'
        f'  <title id="title">{title}</title>\n'
        f'  <image width="{size}" height="{size}" href="{uri}" xlink:href="{uri}"/>\n'
        "</svg>\n"
    )
