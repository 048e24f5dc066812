// A toolbar button's menu (Functions, Export): the button shows it under itself and hides it
// again; a click elsewhere or Esc (closeMenus, from the keys) hides it. An item hides the menu,
// then does its work.

const menus = [];

export function menu(button, element) {
  menus.push({ button, element });
  return {
    // Hides the menu when shown; else fills it (fill(element), when given) and shows it, the
    // focus on its first item that can be chosen.
    async toggle(fill) {
      if (!element.hidden) { element.hidden = true; return; }
      if (fill) await fill(element);
      const box = button.getBoundingClientRect();
      element.style.left = `${box.left}px`;
      element.style.top = `${box.bottom + 4}px`;
      element.hidden = false;
      element.querySelector('button:not(:disabled)')?.focus();
    },
  };
}

// An item of the menu element: its label, a hint after it, and what choosing it does.
export function menuItem(element, { label, hint, disabled = false, choose }) {
  const item = document.createElement('button');
  item.type = 'button';
  item.setAttribute('role', 'menuitem');
  item.textContent = label;
  const note = document.createElement('span');
  note.className = 'hint';
  note.textContent = hint;
  item.append(note);
  item.disabled = disabled;
  item.addEventListener('click', () => {
    element.hidden = true;
    choose();
  });
  element.append(item);
  return item;
}

export function closeMenus() {
  for (const { element } of menus) element.hidden = true;
}

document.addEventListener('click', (e) => {
  for (const { button, element } of menus)
    if (!element.hidden && !element.contains(e.target) && e.target !== button) element.hidden = true;
});
