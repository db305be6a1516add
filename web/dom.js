// Elements built from parts: every text from the API goes in as a text node,
// never as markup.
export function h(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === false || v === null || v === undefined) continue;
    if (k === 'class') node.className = v;
    else if (k === 'text') node.textContent = v;
    else node.setAttribute(k, v === true ? '' : String(v));
  }
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// Asks a yes/no question in the page's confirmation box; resolves true for yes.
export function confirmList(lines) {
  const dialog = document.getElementById('confirmation');
  const list = document.getElementById('confirmation-liste');
  list.replaceChildren(...lines.map((line) => h('li', { text: line })));
  dialog.returnValue = '';
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'oui'), { once: true });
    dialog.showModal();
    document.getElementById('confirmation-non').focus();
  });
}
