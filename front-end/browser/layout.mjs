// Checks of how the page lays out text and cards, measured in the browser. Each answers what it
// found wrong as texts (an empty list when all is well), so a failing assertion says where.

/**
 * What is wrong with the grid of cards drawn in `area` (the list's scrolling element): a card of
 * another width or place than its column in the first drawn row, columns of different widths, a
 * card wider than its track or with content spilling out of it, two cards overlapping, a card in
 * the area's padding, a menu button in view that something else covers.
 */
export function gridFaults(area) {
  return area.evaluate((area) => {
    const faults = [];
    const style = getComputedStyle(area);
    const view = area.getBoundingClientRect();
    const inside = { left: view.left + Number.parseFloat(style.paddingLeft), right: view.right - Number.parseFloat(style.paddingRight) };
    const cards = [...area.querySelectorAll('article')].map((card) => ({
      card,
      name: card.getAttribute('aria-label').slice(0, 20),
      box: card.getBoundingClientRect(),
    }));
    if (cards.length === 0) return ['no card drawn'];
    const columns = cards.filter(({ box }) => Math.abs(box.top - cards[0].box.top) < 1).map(({ box }) => box);
    const widths = columns.map((column) => column.width);
    if (Math.max(...widths) - Math.min(...widths) > 1) faults.push(`columns of ${widths.map(Math.round).join(', ')} px`);
    cards.forEach(({ card, name, box }, index) => {
      const column = columns[index % columns.length];
      const where = `${Math.round(box.left)}-${Math.round(box.right)} px`;
      if (Math.abs(box.left - column.left) > 0.5 || Math.abs(box.width - column.width) > 0.5) {
        faults.push(`${name}: ${where}, its column ${Math.round(column.left)}-${Math.round(column.right)} px`);
      }
      if (box.width > card.parentElement.getBoundingClientRect().width + 0.5) faults.push(`${name}: wider than its track`);
      if (card.scrollWidth > card.clientWidth) faults.push(`${name}: content ${card.scrollWidth} px wide in ${card.clientWidth} px`);
      if (box.left < inside.left - 0.5 || box.right > inside.right + 0.5) faults.push(`${name}: ${where}, in the padding`);
      for (const other of cards.slice(index + 1)) {
        const width = Math.min(box.right, other.box.right) - Math.max(box.left, other.box.left);
        const height = Math.min(box.bottom, other.box.bottom) - Math.max(box.top, other.box.top);
        if (width > 0.5 && height > 0.5) faults.push(`${name} overlaps ${other.name}`);
      }
      const menu = card.querySelector('[id^="credential-actions-"]').getBoundingClientRect();
      const x = menu.left + menu.width / 2;
      const y = menu.top + menu.height / 2;
      if (y > view.top && y < view.bottom && !card.querySelector('[id^="credential-actions-"]').contains(document.elementFromPoint(x, y))) {
        faults.push(`${name}: its menu button is covered`);
      }
    });
    return faults;
  });
}

/**
 * How the text of `element` (a locator) is laid out: its text, the number of lines it takes and
 * whether any of it lies outside the element's box (cut off or spilling over).
 */
export function textLayout(element) {
  return element.evaluate((element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    const tops = new Set([...range.getClientRects()].filter((rect) => rect.width > 0).map((rect) => Math.round(rect.top)));
    return { text: element.textContent, lines: tops.size, cut: element.scrollWidth > element.clientWidth || element.scrollHeight > element.clientHeight };
  });
}

/**
 * Whether the words that follow `value` inside `container` (a locator) read in their own order
 * after it: a right-to-left override in a value that is not isolated turns the rest of its line
 * around. Answers what is out of place, or an empty list.
 */
export function bidiFaults(container, value) {
  return container.evaluate((container, value) => {
    const walker = document.createTreeWalker(container, NodeFilter.SHOW_TEXT);
    const pieces = [];
    let text = '';
    while (walker.nextNode()) {
      pieces.push({ node: walker.currentNode, from: text.length });
      text += walker.currentNode.data;
    }
    const start = text.indexOf(value);
    if (start < 0) return [`"${value}" is not in "${text}"`];
    const range = document.createRange();
    const boxOf = (index) => {
      const { node, from } = pieces.findLast((piece) => piece.from <= index);
      range.setStart(node, index - from);
      range.setEnd(node, index - from + 1);
      return range.getBoundingClientRect();
    };
    // Blanks and the invisible direction marks have no place of their own to compare.
    const visible = (index) => !/[\s\p{Cf}]/u.test(text[index]);
    const end = start + value.length;
    const valueBoxes = [];
    for (let index = start; index < end; index += 1) if (visible(index)) valueBoxes.push(boxOf(index));
    let previous = { left: Math.max(...valueBoxes.map((box) => box.right)), top: valueBoxes[0].top };
    const faults = [];
    for (let index = end; index < text.length; index += 1) {
      if (!visible(index)) continue;
      const box = boxOf(index);
      const sameLine = Math.abs(box.top - previous.top) < 2;
      if (box.top < previous.top - 2 || (sameLine && box.left < previous.left - 0.5)) {
        faults.push(`"${text[index]}" (${index - end} after the value) at ${Math.round(box.left)} px, before ${Math.round(previous.left)} px`);
      }
      previous = box;
    }
    return faults;
  }, value);
}
