// The inspection report of a chosen period, downloaded as a PDF.
import { download } from './api.js';

const form = document.getElementById('rapport-formulaire');
const from = document.getElementById('rapport-du');
const to = document.getElementById('rapport-au');
const error = document.getElementById('rapport-erreur');

// The month so far, as a first guess.
const today = new Date();
const day = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
from.value = day(new Date(today.getFullYear(), today.getMonth(), 1));
to.value = day(today);

form.addEventListener('submit', async (event) => {
  event.preventDefault();
  error.hidden = true;
  if (from.value === '' || to.value === '' || to.value < from.value) {
    error.textContent = 'Choisissez un premier et un dernier jour, dans l\u2019ordre.';
    error.hidden = false;
    return;
  }
  const query = new URLSearchParams({ du: from.value, au: to.value });
  try {
    const blob = await download(`/api/v1/report?${query}`);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `rapport-${from.value}-${to.value}.pdf`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  } catch (e) {
    error.textContent = e.message;
    error.hidden = false;
  }
});
