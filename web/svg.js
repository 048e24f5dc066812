// The SVG elements of the drawings over the tiles (the touch's and the notes' overlays).

export const SVG = 'http://www.w3.org/2000/svg';

// A new element name with attributes, appended to svg; answered.
export function shape(svg, name, attributes) {
  const element = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  svg.append(element);
  return element;
}
