// forgotten
