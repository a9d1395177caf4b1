<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AboutDialog_Mac</name>
    <message>
        <source>About Ardentvault</source>
        <translation>Über Ardentvault</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>Date:</source>
        <translation>Datum:</translation>
    </message>
    <message>
        <source>Copyright © Ardentvault. All rights reserved.</source>
        <translation>Copyright © Ardentvault. Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;a href=&quot;https://www.ardentvault.org&quot;&gt;www.ardentvault.org&lt;/a&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;a href=&quot;https://www.ardentvault.org/support&quot;&gt;Support&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;a href=&quot;https://www.ardentvault.org&quot;&gt;www.ardentvault.org&lt;/a&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;a href=&quot;https://www.ardentvault.org/support&quot;&gt;Hilfe&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>ArdentvaultPortable</name>
    <message>
        <source>Ardentvault</source>
        <translation>Ardentvault</translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Add ...</source>
        <translation>Hinzufügen ...</translation>
    </message>
    <message>
        <source>Save to ...</source>
        <translation>Speichern in ...</translation>
    </message>
    <message>
        <source>Vault file</source>
        <translation>Verschlüsseln</translation>
    </message>
    <message>
        <source>Unvault</source>
        <translation>Entschlüsseln</translation>
    </message>
    <message>
        <source>Directory with encrypted files</source>
        <translation>Ordner mit verschlüsselten Dateien</translation>
    </message>
    <message>
        <source>Parent folder</source>
        <translation>Übergeordneter Ordner</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot;has been created with a newer version of Ardentvault. Please install the newest version from </source>
        <translation>Die Datei &quot;%1&quot; wurde mit einer neueren Version von Ardentvault erstellt. Bitte installieren Sie die neueste Version von </translation>
    </message>
    <message>
        <source>Ardentvault Error</source>
        <translation>Ardentvault-Fehler</translation>
    </message>
    <message>
        <source>Error during decrypting of the file: %1</source>
        <translation>Fehler beim Entschlüsseln der Datei: %1</translation>
    </message>
    <message>
        <source>Decrypting Error</source>
        <translation>Fehler beim Entschlüsseln</translation>
    </message>
    <message>
        <source>File %1 exists</source>
        <translation>Die Datei %1 existiert bereits</translation>
    </message>
    <message>
        <source>Adding .avlt File Error</source>
        <translation>Fehler beim Hinzufügen der .avlt-Datei</translation>
    </message>
    <message>
        <source>Choose target Directory</source>
        <translation>Zielordner wählen</translation>
    </message>
    <message>
        <source>These files could not be copied to %1 (a file of the same name may exist there):
%2</source>
        <translation>Diese Dateien konnten nicht nach %1 kopiert werden (dort gibt es vielleicht schon eine Datei gleichen Namens):
%2</translation>
    </message>
    <message>
        <source>Save to</source>
        <translation>Speichern in</translation>
    </message>
    <message>
        <source>Sharing is not possible with local accounts.
Do you want to upgrade to a free Ardentvault account now?</source>
        <translation>Mit lokalen Konten ist Teilen nicht möglich.
Möchten Sie jetzt auf ein kostenloses Ardentvault-Konto umsteigen?</translation>
    </message>
    <message>
        <source>Sharing requires an account</source>
        <translation>Zum Teilen ist ein Konto nötig</translation>
    </message>
    <message>
        <source>You need to upgrade to a Ardentvault Account for sharing files. You can upgrade from the tray menu later if you like.</source>
        <translation>Zum Teilen von Dateien brauchen Sie ein Ardentvault-Konto. Sie können später über das Menü in der Statusleiste umsteigen.</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>You are taking yourself off this file. You will no longer be able to open it.
Do you want to continue?</source>
        <translation>Sie entfernen sich selbst aus dieser Datei und können sie danach nicht mehr öffnen.
Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>Manage Shares</source>
        <translation>Freigaben verwalten</translation>
    </message>
    <message>
        <source>Writing Shares Failed</source>
        <translation>Schreiben der Freigaben fehlgeschlagen</translation>
    </message>
    <message>
        <source>Access denied on server</source>
        <translation>Zugriff vom Server verweigert</translation>
    </message>
    <message>
        <source>No connection to server. Please check your Internet connection and try again.</source>
        <translation>Keine Verbindung zum Server. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Unknown server error. Please check your Internet connection and try again.</source>
        <translation>Unbekannter Serverfehler. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>No Ardentvault account found for the indicated ID . Please check the ID and retry.</source>
        <translation>Für die angegebene ID wurde kein Ardentvault-Konto gefunden. Bitte prüfen Sie die ID und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The shares of %1 could not be written (error 0x%2).</source>
        <translation>Die Freigaben von %1 konnten nicht geschrieben werden (Fehler 0x%2).</translation>
    </message>
    <message>
        <source>These could not be moved to the trash:
%1</source>
        <translation>Diese Einträge konnten nicht in den Papierkorb verschoben werden:
%1</translation>
    </message>
    <message>
        <source>Move to recycle bin</source>
        <translation>In den Papierkorb verschieben</translation>
    </message>
    <message>
        <source>Shred File(s)</source>
        <translation>Datei(en) schreddern</translation>
    </message>
    <message>
        <source>You are going to shred and delete the selected files. This cannot be undone.
Do you want to proceed?</source>
        <translation>Die ausgewählten Dateien werden geschreddert und gelöscht. Das kann nicht rückgängig gemacht werden.
Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>These files could not be shredded:
%1</source>
        <translation>Diese Dateien konnten nicht geschreddert werden:
%1</translation>
    </message>
</context>
<context>
    <name>AvEditingCache</name>
    <message numerus="yes">
        <source>The cache folder %1 still holds %n file(s) from an earlier run that did not end normally. These copies are not encrypted.</source>
        <translation>
            <numerusform>Der Cache-Ordner %1 enthält noch %n Datei aus einem früheren Lauf, der nicht normal beendet wurde. Diese Kopien sind nicht verschlüsselt.</numerusform>
            <numerusform>Der Cache-Ordner %1 enthält noch %n Dateien aus einem früheren Lauf, der nicht normal beendet wurde. Diese Kopien sind nicht verschlüsselt.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: its vaulted file is not known</source>
        <translation>%1: die zugehörige verschlüsselte Datei ist nicht bekannt</translation>
    </message>
    <message>
        <source>%1: its vaulted file %2 is gone</source>
        <translation>%1: die zugehörige verschlüsselte Datei %2 gibt es nicht mehr</translation>
    </message>
    <message>
        <source>%1: unchanged copy of %2</source>
        <translation>%1: unveränderte Kopie von %2</translation>
    </message>
    <message>
        <source>%1: changes not saved into %2</source>
        <translation>%1: Änderungen nicht in %2 gespeichert</translation>
    </message>
    <message>
        <source>Write Back saves the changes into their vaulted files (beside them where a vaulted file was changed meanwhile). Delete removes the copies. Keep leaves them as they are until the next start.</source>
        <translation>„Zurückschreiben“ speichert die Änderungen in ihre verschlüsselten Dateien (daneben, wo eine verschlüsselte Datei inzwischen geändert wurde). „Löschen“ entfernt die Kopien. „Behalten“ lässt sie bis zum nächsten Start, wie sie sind.</translation>
    </message>
    <message>
        <source>Delete removes the copies. Keep leaves them as they are until the next start.</source>
        <translation>„Löschen“ entfernt die Kopien. „Behalten“ lässt sie bis zum nächsten Start, wie sie sind.</translation>
    </message>
    <message>
        <source>Files Left in the Cache</source>
        <translation>Dateien im Cache</translation>
    </message>
    <message>
        <source>Write Back</source>
        <translation>Zurückschreiben</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Keep</source>
        <translation>Behalten</translation>
    </message>
    <message>
        <source>The opened copy of %1 has changes that were not saved into the vaulted file. Replace them with the content of the vaulted file?</source>
        <translation>Die geöffnete Kopie von %1 enthält Änderungen, die noch nicht in die verschlüsselte Datei gespeichert wurden. Sollen sie durch den Inhalt der verschlüsselten Datei ersetzt werden?</translation>
    </message>
    <message>
        <source>Unsaved Changes</source>
        <translation>Nicht gespeicherte Änderungen</translation>
    </message>
    <message>
        <source>Conflict</source>
        <translation>Konflikt</translation>
    </message>
    <message>
        <source>The changes to %1 were not saved into the vaulted file: the keys of these people could not be found: %2. Share the file with them anew or take them off, then save again. The edited copy is kept.</source>
        <translation>Die Änderungen an %1 wurden nicht in die verschlüsselte Datei gespeichert: Die Schlüssel dieser Personen wurden nicht gefunden: %2. Teilen Sie die Datei neu mit ihnen oder entfernen Sie sie, und speichern Sie dann erneut. Die bearbeitete Kopie bleibt erhalten.</translation>
    </message>
    <message>
        <source>Saving Changes Failed</source>
        <translation>Speichern der Änderungen fehlgeschlagen</translation>
    </message>
    <message>
        <source>The changes to %1 could not be saved into the vaulted file (error 0x%2). The edited copy is kept.</source>
        <translation>Die Änderungen an %1 konnten nicht in die verschlüsselte Datei gespeichert werden (Fehler 0x%2). Die bearbeitete Kopie bleibt erhalten.</translation>
    </message>
    <message>
        <source>%1 was changed by someone else while you edited it. Your version was saved beside it as %2.</source>
        <translation>%1 wurde von jemand anderem geändert, während Sie die Datei bearbeitet haben. Ihre Fassung wurde daneben als %2 gespeichert.</translation>
    </message>
    <message>
        <source>Conflicting Changes</source>
        <translation>Widersprüchliche Änderungen</translation>
    </message>
    <message>
        <source>The changes to these files could not be saved into the vaulted files:
%1
If the cache is emptied now, these changes are lost. Quit anyway?</source>
        <translation>Die Änderungen an diesen Dateien konnten nicht in die verschlüsselten Dateien gespeichert werden:
%1
Wird der Cache jetzt geleert, gehen diese Änderungen verloren. Trotzdem beenden?</translation>
    </message>
    <message>
        <source>The changes to these files could not be saved into the vaulted files:
%1
If the cache is emptied now, these changes are lost. Empty it anyway?</source>
        <translation>Die Änderungen an diesen Dateien konnten nicht in die verschlüsselten Dateien gespeichert werden:
%1
Wird der Cache jetzt geleert, gehen diese Änderungen verloren. Trotzdem leeren?</translation>
    </message>
</context>
<context>
    <name>AvGlobalSettings</name>
    <message>
        <source>Do you want to clear the Ardentvault cache, stored passwords and login credentials?</source>
        <translation>Möchten Sie den Ardentvault-Cache, gespeicherte Passwörter und Anmeldedaten löschen?</translation>
    </message>
    <message>
        <source>Ardentvault</source>
        <translation>Ardentvault</translation>
    </message>
    <message>
        <source>First Steps.pdf</source>
        <translation>Erste Schritte.pdf</translation>
    </message>
</context>
<context>
    <name>AvOverwriteDialog</name>
    <message>
        <source>Problem during encryption: There is an encrypted .avlt file with the same name in the file system.</source>
        <translation>Problem beim Verschlüsseln: Im Dateisystem gibt es bereits eine verschlüsselte .avlt-Datei mit demselben Namen.</translation>
    </message>
    <message>
        <source>File Exists</source>
        <translation>Datei vorhanden</translation>
    </message>
    <message>
        <source>There is a file with the same name in the directory.</source>
        <translation>Im Ordner gibt es bereits eine Datei mit demselben Namen.</translation>
    </message>
    <message>
        <source>Filepath: %1</source>
        <translation>Dateipfad: %1</translation>
    </message>
    <message>
        <source>&amp;Overwrite</source>
        <translation>&amp;Überschreiben</translation>
    </message>
    <message>
        <source>&amp;Skip</source>
        <translation>Ü&amp;berspringen</translation>
    </message>
    <message>
        <source>&amp;Make Copy</source>
        <translation>&amp;Kopie anlegen</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Remember decision</source>
        <translation>Entscheidung &amp;merken</translation>
    </message>
</context>
<context>
    <name>AvRetryDialog</name>
    <message>
        <source>Problem during encryption process: No access to the file.</source>
        <translation>Problem beim Verschlüsseln: Kein Zugriff auf die Datei.</translation>
    </message>
    <message>
        <source>File Access Denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>No access on file %1.</source>
        <translation>Kein Zugriff auf die Datei %1.</translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <translation>&amp;Wiederholen</translation>
    </message>
    <message>
        <source>&amp;Skip</source>
        <translation>Ü&amp;berspringen</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
</context>
<context>
    <name>AvResultMessages</name>
    <message>
        <source>the disk is full</source>
        <translation>der Datenträger ist voll</translation>
    </message>
    <message>
        <source>Your keys could not be stored on this computer: %1</source>
        <translation>Ihre Schlüssel konnten auf diesem Computer nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>The code has expired. Please ask for a new one.</source>
        <translation>Der Code ist abgelaufen. Bitte fordern Sie einen neuen an.</translation>
    </message>
</context>
<context>
    <name>AvSharesDialog</name>
    <message>
        <source>The list of people who can open this file could not be read. It cannot be changed.</source>
        <translation>Die Liste der Personen, die diese Datei öffnen können, konnte nicht gelesen werden. Sie kann nicht geändert werden.</translation>
    </message>
</context>
<context>
    <name>AvTray</name>
    <message>
        <source>Ardentvault</source>
        <translation>Ardentvault</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Create account</source>
        <translation>Konto erstellen</translation>
    </message>
    <message>
        <source>First steps</source>
        <translation>Erste Schritte</translation>
    </message>
    <message>
        <source>Help center</source>
        <translation>Hilfe-Center</translation>
    </message>
    <message>
        <source>About Ardentvault</source>
        <translation>Über Ardentvault</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>PDFPATH: %1</source>
        <translation>PDF-Pfad: %1</translation>
    </message>
    <message>
        <source>ID: </source>
        <translation>ID: </translation>
    </message>
</context>
<context>
    <name>AvUnlockDlg</name>
    <message>
        <source>E-Mail / ID</source>
        <translation>E-Mail / ID</translation>
    </message>
</context>
<context>
    <name>AvUserPrompts</name>
    <message>
        <source>This action requires a connection to the Ardentvault server.</source>
        <translation>Für diese Aktion ist eine Verbindung zum Ardentvault-Server nötig.</translation>
    </message>
    <message>
        <source>Do you want to activate Online Mode now?</source>
        <translation>Möchten Sie den Online-Modus jetzt einschalten?</translation>
    </message>
    <message>
        <source>Online Mode Required</source>
        <translation>Online-Modus erforderlich</translation>
    </message>
    <message>
        <source>Please sign in your account to proceed.</source>
        <translation>Bitte melden Sie sich bei Ihrem Konto an, um fortzufahren.</translation>
    </message>
    <message>
        <source>Unlock Required</source>
        <translation>Anmeldung erforderlich</translation>
    </message>
    <message>
        <source>You are logged in as &apos;%1&apos;. This account does not have access to the file.</source>
        <translation>Sie sind als &apos;%1&apos; angemeldet. Dieses Konto hat keinen Zugriff auf die Datei.</translation>
    </message>
    <message>
        <source>No access to the file. Please sign in to proceed.</source>
        <translation>Kein Zugriff auf die Datei. Bitte melden Sie sich an, um fortzufahren.</translation>
    </message>
    <message>
        <source>No Access</source>
        <translation>Kein Zugriff</translation>
    </message>
    <message>
        <source>The file %1 cannot be read.</source>
        <translation>Die Datei %1 kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Invalid File</source>
        <translation>Ungültige Datei</translation>
    </message>
    <message>
        <source>A connection to the Ardentvault Server failed. Please check your Internet connectivity and firewall and unlock your Account again.</source>
        <translation>Die Verbindung zum Ardentvault-Server ist fehlgeschlagen. Bitte prüfen Sie Ihre Internetverbindung und Ihre Firewall und entsperren Sie Ihr Konto erneut.</translation>
    </message>
    <message>
        <source>Connection Failed</source>
        <translation>Verbindung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Change Password</source>
        <translation>Passwort ändern</translation>
    </message>
    <message>
        <source>Please enter your old and new password</source>
        <translation>Bitte geben Sie Ihr altes und Ihr neues Passwort ein</translation>
    </message>
    <message>
        <source>Old password</source>
        <translation>Altes Passwort</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Neues Passwort</translation>
    </message>
    <message>
        <source>Repeat new password</source>
        <translation>Neues Passwort wiederholen</translation>
    </message>
    <message>
        <source>Enable Ardentvault password recovery</source>
        <translation>Ardentvault-Passwortwiederherstellung einschalten</translation>
    </message>
    <message>
        <source>New password and repeated new password don&apos;t match</source>
        <translation>Das neue Passwort und seine Wiederholung stimmen nicht überein</translation>
    </message>
    <message>
        <source>Access denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>Connection failed. Please check your Internet connection and try again.</source>
        <translation>Verbindung fehlgeschlagen. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation>
    </message>
</context>
<context>
    <name>DeleteCacheDir_Mac</name>
    <message>
        <source>Clear cache</source>
        <translation>Cache leeren</translation>
    </message>
    <message>
        <source>You are going to quit Ardentvault. All cached data and changed files will be deleted due to security reasons. Do you want to delete the cached files?</source>
        <translation>Sie beenden Ardentvault. Aus Sicherheitsgründen werden alle zwischengespeicherten Daten und geänderten Dateien gelöscht. Möchten Sie die zwischengespeicherten Dateien löschen?</translation>
    </message>
    <message>
        <source>Don&apos;t show this warning again</source>
        <translation>Diese Warnung nicht mehr anzeigen</translation>
    </message>
</context>
<context>
    <name>FileCryptor</name>
    <message>
        <source>Copy</source>
        <translation>Kopie</translation>
    </message>
    <message>
        <source>Ardentvault&apos;s own folders (keys and opened copies) were left out.</source>
        <translation>Die eigenen Ordner von Ardentvault (Schlüssel und geöffnete Kopien) wurden ausgelassen.</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Do you want to unvault (decrypt) all files in this folder and the subfolders?</source>
        <translation>Möchten Sie alle Dateien in diesem Ordner und seinen Unterordnern entschlüsseln?</translation>
    </message>
    <message>
        <source>Do you want to vault (encrypt) all files in this folder and the subfolders?</source>
        <translation>Möchten Sie alle Dateien in diesem Ordner und seinen Unterordnern verschlüsseln?</translation>
    </message>
    <message>
        <source>Ardentvault</source>
        <translation>Ardentvault</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Decrypting %1</source>
        <translation>Entschlüssele %1</translation>
    </message>
    <message>
        <source>Encrypting %1</source>
        <translation>Verschlüssele %1</translation>
    </message>
    <message>
        <source>Your credentials have been changed for the entire encryption process. Subsequent encryption on files will use the new login %1.</source>
        <translation>Ihre Anmeldedaten wurden für den gesamten Vorgang geändert. Die folgenden Dateien werden mit der neuen Anmeldung %1 bearbeitet.</translation>
    </message>
    <message>
        <source>The file %1 ends before all of its data. It stays vaulted; if it is still being downloaded, try again later.</source>
        <translation>Die Datei %1 endet vor dem Ende ihrer Daten. Sie bleibt verschlüsselt; wird sie noch heruntergeladen, versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>Incomplete File</source>
        <translation>Unvollständige Datei</translation>
    </message>
    <message>
        <source>This file has been created with a newer version of Ardentvault. Please install the newest version from </source>
        <translation>Diese Datei wurde mit einer neueren Version von Ardentvault erstellt. Bitte installieren Sie die neueste Version von </translation>
    </message>
    <message>
        <source>Incompatible File Version for: %1</source>
        <translation>Inkompatible Dateiversion: %1</translation>
    </message>
    <message>
        <source>The file was decrypted successfully. However, the original file seems to be truncated. Not all data may have been decrypted. The original file was preserved.</source>
        <translation>Die Datei wurde entschlüsselt. Die Originaldatei scheint jedoch abgeschnitten zu sein, möglicherweise wurden nicht alle Daten entschlüsselt. Die Originaldatei wurde beibehalten.</translation>
    </message>
    <message>
        <source>Problem while reading file</source>
        <translation>Problem beim Lesen der Datei</translation>
    </message>
    <message>
        <source>Access denied on server</source>
        <translation>Zugriff vom Server verweigert</translation>
    </message>
    <message>
        <source>Writing Shares Failed</source>
        <translation>Schreiben der Freigaben fehlgeschlagen</translation>
    </message>
    <message>
        <source>No connection to server. Please check your Internet connection and try again.</source>
        <translation>Keine Verbindung zum Server. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Unknown server error. Please check your Internet connection and try again.</source>
        <translation>Unbekannter Serverfehler. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>A serious error occurred (0x%1) while reading and decrypting the file %3. The file was left untouched.%2More information was printed into the log.</source>
        <translation>Beim Lesen und Entschlüsseln der Datei %3 ist ein schwerer Fehler (0x%1) aufgetreten. Die Datei blieb unverändert.%2Weitere Informationen stehen im Protokoll.</translation>
    </message>
    <message>
        <source>Error while decrypting file</source>
        <translation>Fehler beim Entschlüsseln der Datei</translation>
    </message>
    <message>
        <source>An unknown error occurred (0x%1) while processing the file %2.</source>
        <translation>Beim Bearbeiten der Datei %2 ist ein unbekannter Fehler (0x%1) aufgetreten.</translation>
    </message>
    <message>
        <source>Unknown error occurred</source>
        <translation>Unbekannter Fehler</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Ardentvault</source>
        <translation>Ardentvault</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Change Location</source>
        <translation>Ordner wechseln</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Im Dateimanager zeigen</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <source>Filename</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Geändert</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>toolBar</source>
        <translation>Werkzeugleiste</translation>
    </message>
    <message>
        <source>Sign in/out</source>
        <translation>An-/Abmelden</translation>
    </message>
    <message>
        <source>Create new account</source>
        <translation>Neues Konto erstellen</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Vault (Encrypt)</source>
        <translation>Verschlüsseln</translation>
    </message>
    <message>
        <source>Unvault (Decrypt)</source>
        <translation>Entschlüsseln</translation>
    </message>
    <message>
        <source>Manage Shares</source>
        <translation>Freigaben verwalten</translation>
    </message>
    <message>
        <source>Move to recycle bin</source>
        <translation>In den Papierkorb verschieben</translation>
    </message>
    <message>
        <source>Shred and Delete</source>
        <translation>Schreddern und löschen</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>Ausschneiden</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Einfügen</translation>
    </message>
    <message>
        <source>Help center</source>
        <translation>Hilfe-Center</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
</context>
<context>
    <name>PasswordRecoveryWizard</name>
    <message>
        <source>New password</source>
        <translation>Neues Passwort</translation>
    </message>
    <message>
        <source>Repeat password</source>
        <translation>Passwort wiederholen</translation>
    </message>
    <message>
        <source>Could not connect to server! Please check your Internet connectivity and firewall, then click Next to try again.</source>
        <translation>Keine Verbindung zum Server! Bitte prüfen Sie Ihre Internetverbindung und Ihre Firewall und klicken Sie dann auf „Weiter“, um es erneut zu versuchen.</translation>
    </message>
    <message>
        <source>Ardentvault Password Recovery</source>
        <translation>Ardentvault-Passwortwiederherstellung</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Code</translation>
    </message>
</context>
<context>
    <name>PasswordRecovery_Cancel</name>
    <message>
        <source>Password Recovery - Canceled</source>
        <translation>Passwortwiederherstellung – abgebrochen</translation>
    </message>
    <message>
        <source>Password recovery has been canceled.</source>
        <translation>Die Passwortwiederherstellung wurde abgebrochen.</translation>
    </message>
</context>
<context>
    <name>PasswordRecovery_Final</name>
    <message>
        <source>Password Recovery - Completed</source>
        <translation>Passwortwiederherstellung – abgeschlossen</translation>
    </message>
    <message>
        <source>Your password has successfully been changed.</source>
        <translation>Ihr Passwort wurde erfolgreich geändert.</translation>
    </message>
</context>
<context>
    <name>PasswordRecovery_NotFound</name>
    <message>
        <source>Password Recovery - FAILED</source>
        <translation>Passwortwiederherstellung – FEHLGESCHLAGEN</translation>
    </message>
    <message>
        <source>&amp;Force a new password</source>
        <translation>Neues Passwort &amp;erzwingen</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Unfortunately Ardentvault didn&apos;t find a recovery key file for the account &apos;%1&apos; on this computer - it will not be possible to recover the lost password.</source>
        <translation>Leider hat Ardentvault auf diesem Computer keine Wiederherstellungsdatei für das Konto &apos;%1&apos; gefunden – das verlorene Passwort kann nicht wiederhergestellt werden.</translation>
    </message>
    <message>
        <source>You may choose to define a new password - but you will NOT be able to access old files that have been encrypted with your old password.</source>
        <translation>Sie können ein neues Passwort festlegen – aber Dateien, die mit Ihrem alten Passwort verschlüsselt wurden, können Sie dann NICHT mehr öffnen.</translation>
    </message>
    <message>
        <source>Unknown user &apos;%1&apos;</source>
        <translation>Unbekannter Benutzer &apos;%1&apos;</translation>
    </message>
</context>
<context>
    <name>PasswordRecovery_Password</name>
    <message>
        <source>Password Recovery - New Password</source>
        <translation>Passwortwiederherstellung – neues Passwort</translation>
    </message>
    <message>
        <source>To complete the process, please define a new password now:</source>
        <translation>Legen Sie jetzt bitte ein neues Passwort fest, um den Vorgang abzuschließen:</translation>
    </message>
    <message>
        <source>New &amp;password</source>
        <translation>Neues &amp;Passwort</translation>
    </message>
    <message>
        <source>&amp;Repeat password</source>
        <translation>Passwort wieder&amp;holen</translation>
    </message>
    <message>
        <source>Passwords don&apos;t match</source>
        <translation>Die Passwörter stimmen nicht überein</translation>
    </message>
    <message>
        <source>Password could not be changed. Press Next to try again.</source>
        <translation>Das Passwort konnte nicht geändert werden. Klicken Sie auf „Weiter“, um es erneut zu versuchen.</translation>
    </message>
</context>
<context>
    <name>PasswordRecovery_RecoveryCode</name>
    <message>
        <source>Password Recovery - Verification</source>
        <translation>Passwortwiederherstellung – Bestätigung</translation>
    </message>
    <message>
        <source>&amp;Recovery Code</source>
        <translation>Wiederherstellungs&amp;code</translation>
    </message>
    <message>
        <source>A validation Email has been sent to your Email address &apos;%1&apos;. Please enter the recovery code in the Email to proceed.</source>
        <translation>An Ihre E-Mail-Adresse &apos;%1&apos; wurde eine Bestätigungs-E-Mail gesendet. Bitte geben Sie den Wiederherstellungscode aus der E-Mail ein, um fortzufahren.</translation>
    </message>
    <message>
        <source>&amp;Reset Code</source>
        <translation>&amp;Rücksetzcode</translation>
    </message>
    <message>
        <source>A validation Email has been sent to your Email address &apos;%1&apos;. Please enter the reset code in the Email to proceed.</source>
        <translation>An Ihre E-Mail-Adresse &apos;%1&apos; wurde eine Bestätigungs-E-Mail gesendet. Bitte geben Sie den Rücksetzcode aus der E-Mail ein, um fortzufahren.</translation>
    </message>
    <message>
        <source>Code not correct. Please check the code in the Email you received!</source>
        <translation>Der Code ist nicht korrekt. Bitte prüfen Sie den Code in der erhaltenen E-Mail!</translation>
    </message>
</context>
<context>
    <name>PasswordRecovery_Start</name>
    <message>
        <source>Password Recovery - Start</source>
        <translation>Passwortwiederherstellung – Start</translation>
    </message>
    <message>
        <source>Ardentvault never stores your password on the Ardentvault servers. Lost passwords can only be recovered from client computers with a local recovery key file.</source>
        <translation>Ardentvault speichert Ihr Passwort niemals auf den Ardentvault-Servern. Verlorene Passwörter lassen sich nur auf Computern mit einer lokalen Wiederherstellungsdatei wiederherstellen.</translation>
    </message>
    <message>
        <source>Please enter the email (no ID) address of the account you want to recover:</source>
        <translation>Bitte geben Sie die E-Mail-Adresse (keine ID) des Kontos ein, das Sie wiederherstellen möchten:</translation>
    </message>
    <message>
        <source>&amp;Email</source>
        <translation>&amp;E-Mail</translation>
    </message>
    <message>
        <source>Please enter a valid e-mail address</source>
        <translation>Bitte geben Sie eine gültige E-Mail-Adresse ein</translation>
    </message>
    <message>
        <source>Password recovery not available for your account.</source>
        <translation>Für Ihr Konto ist keine Passwortwiederherstellung verfügbar.</translation>
    </message>
</context>
<context>
    <name>PreferencesDialog</name>
    <message>
        <source>Ardentvault Preferences</source>
        <translation>Ardentvault-Einstellungen</translation>
    </message>
    <message>
        <source>Set your account details</source>
        <translation>Kontodaten festlegen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Set general information</source>
        <translation>Allgemeine Angaben festlegen</translation>
    </message>
    <message>
        <source>C&amp;lear cache</source>
        <translation>Cache &amp;leeren</translation>
    </message>
    <message>
        <source>Deletes all stored passwords, account history and other information that is stored for convenience reasons</source>
        <translation>Löscht alle gespeicherten Passwörter, den Kontoverlauf und andere zur Bequemlichkeit gespeicherte Angaben</translation>
    </message>
    <message>
        <source>Open log&amp;file</source>
        <translation>&amp;Protokoll öffnen</translation>
    </message>
    <message>
        <source>Opens the Ardentvault application data folder which contains the file Ardentvault.log.</source>
        <translation>Öffnet den Datenordner von Ardentvault, der die Datei Ardentvault.log enthält.</translation>
    </message>
    <message>
        <source>&amp;Delete cache with unencrypted data on close</source>
        <translation>Cache mit unverschlüsselten Daten beim Beenden lö&amp;schen</translation>
    </message>
    <message>
        <source>&amp;Temporary cache folder:</source>
        <translation>&amp;Temporärer Cache-Ordner:</translation>
    </message>
    <message>
        <source>Temporary cache folder</source>
        <translation>Temporärer Cache-Ordner</translation>
    </message>
    <message>
        <source>C&amp;hange temporary folder</source>
        <translation>Temporären Ordner &amp;ändern</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>In order to manage your account please</source>
        <translation>Um Ihr Konto zu verwalten, bitte</translation>
    </message>
    <message>
        <source>&amp;Sign in</source>
        <translation>An&amp;melden</translation>
    </message>
    <message>
        <source>Click this button to sign in to Ardentvault.</source>
        <translation>Klicken Sie hier, um sich bei Ardentvault anzumelden.</translation>
    </message>
    <message>
        <source>Email or ID of your account</source>
        <translation>E-Mail oder ID Ihres Kontos</translation>
    </message>
    <message>
        <source>&amp;First name</source>
        <translation>&amp;Vorname</translation>
    </message>
    <message>
        <source>Insert your first name</source>
        <translation>Ihr Vorname</translation>
    </message>
    <message>
        <source>Your name is used in the sender field of invitation mails if you vault files for new users.</source>
        <translation>Ihr Name erscheint als Absender der Einladungs-E-Mails, wenn Sie Dateien für neue Benutzer verschlüsseln.</translation>
    </message>
    <message>
        <source>First name</source>
        <translation>Vorname</translation>
    </message>
    <message>
        <source>&amp;Last name</source>
        <translation>&amp;Nachname</translation>
    </message>
    <message>
        <source>Insert your last name</source>
        <translation>Ihr Nachname</translation>
    </message>
    <message>
        <source>Last name</source>
        <translation>Nachname</translation>
    </message>
    <message>
        <source>Account &amp;upgrade</source>
        <translation>Konto &amp;erweitern</translation>
    </message>
    <message>
        <source>If you like to share vaulted files with your partners
you need to convert your Ardentvault ID to an account by providing a valid email address.
By clicking on this button a wizard dialog will lead you through this simple process.</source>
        <translation>Wenn Sie verschlüsselte Dateien mit anderen teilen möchten,
müssen Sie Ihre Ardentvault-ID mit einer gültigen E-Mail-Adresse in ein Konto umwandeln.
Ein Assistent führt Sie durch diesen einfachen Vorgang.</translation>
    </message>
    <message>
        <source>Change &amp;password</source>
        <translation>&amp;Passwort ändern</translation>
    </message>
    <message>
        <source>You can change your password by typing your original password once, and in addition, your new one twice.
To save the new password click the &quot;change password&quot; button at the bottom.</source>
        <translation>Sie können Ihr Passwort ändern, indem Sie Ihr bisheriges Passwort einmal und Ihr neues zweimal eingeben.
Zum Speichern des neuen Passworts klicken Sie unten auf „Passwort ändern“.</translation>
    </message>
    <message>
        <source>Show &amp;keyfile(s)</source>
        <translation>&amp;Schlüsseldatei(en) zeigen</translation>
    </message>
    <message>
        <source>Default Actions</source>
        <translation>Standardaktionen</translation>
    </message>
    <message>
        <source>Account update on server failed.</source>
        <translation>Die Aktualisierung des Kontos auf dem Server ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Ardentvault Error</source>
        <translation>Ardentvault-Fehler</translation>
    </message>
    <message>
        <source>The folder %1 is not empty. Please choose another folder for the cache.</source>
        <translation>Der Ordner %1 ist nicht leer. Bitte wählen Sie einen anderen Ordner für den Cache.</translation>
    </message>
    <message>
        <source>The folder %1 could not be created.</source>
        <translation>Der Ordner %1 konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Please choose your temporary directory for caching</source>
        <translation>Bitte wählen Sie Ihren temporären Ordner für den Cache</translation>
    </message>
    <message>
        <source>Ardentvault</source>
        <translation>Ardentvault</translation>
    </message>
</context>
<context>
    <name>SetupWizard2</name>
    <message>
        <source>Ardentvault Setup Wizard</source>
        <translation>Ardentvault-Einrichtungsassistent</translation>
    </message>
    <message>
        <source>Welcome to Ardentvault</source>
        <translation>Willkommen bei Ardentvault</translation>
    </message>
    <message>
        <source>This wizard will help you to set up Ardentvault in a few simple steps:</source>
        <translation>Dieser Assistent hilft Ihnen, Ardentvault in wenigen einfachen Schritten einzurichten:</translation>
    </message>
    <message>
        <source>Create a &amp;free Ardentvault account (recommended)</source>
        <translation>&amp;Kostenloses Ardentvault-Konto erstellen (empfohlen)</translation>
    </message>
    <message>
        <source>Creating a free Ardentvault account takes less than a minute. All you need to provide is your e-mail address and a password.
A Ardentvault account allows you to vault (encrypt) and unvault (decrypt) as many files as you want and also share these
files with your friends, partners or co-workers.</source>
        <translation>Ein kostenloses Ardentvault-Konto ist in weniger als einer Minute erstellt. Sie brauchen nur Ihre E-Mail-Adresse und ein Passwort.
Mit einem Ardentvault-Konto verschlüsseln und entschlüsseln Sie beliebig viele Dateien und teilen sie
mit Freunden, Partnern oder Kollegen.</translation>
    </message>
    <message>
        <source>With a Ardentvault account you can use all Ardentvault features and also share encrypted files with others</source>
        <translation>Mit einem Ardentvault-Konto nutzen Sie alle Funktionen von Ardentvault und teilen verschlüsselte Dateien mit anderen</translation>
    </message>
    <message>
        <source>Create a &amp;local account (use on one computer only)</source>
        <translation>&amp;Lokales Konto erstellen (nur auf einem Computer)</translation>
    </message>
    <message>
        <source>Use Ardentvault without setting up an account. You may later upgrade to a Ardentvault account and activate sharing at any time.</source>
        <translation>Ardentvault ohne Konto verwenden. Sie können jederzeit auf ein Ardentvault-Konto umsteigen und das Teilen einschalten.</translation>
    </message>
    <message>
        <source>The easiest way to get started if you don&apos;t want to share encrypted files created by Ardentvault</source>
        <translation>Der einfachste Einstieg, wenn Sie mit Ardentvault verschlüsselte Dateien nicht teilen möchten</translation>
    </message>
    <message>
        <source>&amp;Sign in to an existing Ardentvault account</source>
        <translation>Bei einem &amp;bestehenden Ardentvault-Konto anmelden</translation>
    </message>
    <message>
        <source>Login using an existing Ardentvault account</source>
        <translation>Mit einem bestehenden Ardentvault-Konto anmelden</translation>
    </message>
    <message>
        <source>Create a local account</source>
        <translation>Lokales Konto erstellen</translation>
    </message>
    <message>
        <source>A local account just needs a password to get you started:</source>
        <translation>Für ein lokales Konto brauchen Sie nur ein Passwort:</translation>
    </message>
    <message>
        <source>New &amp;password *</source>
        <translation>Neues &amp;Passwort *</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Neues Passwort</translation>
    </message>
    <message>
        <source>(mandatory)</source>
        <translation>(Pflichtfeld)</translation>
    </message>
    <message>
        <source>&amp;Repeat password *</source>
        <translation>Passwort wieder&amp;holen *</translation>
    </message>
    <message>
        <source>Repeat password</source>
        <translation>Passwort wiederholen</translation>
    </message>
    <message>
        <source>Your passwords do not match</source>
        <translation>Ihre Passwörter stimmen nicht überein</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>Passwort merken</translation>
    </message>
    <message>
        <source>Warning: Your password may be too weak. For security reasons you should consider a longer password, including lower case and upper case letters, numbers and/or special characters.</source>
        <translation>Warnung: Ihr Passwort ist möglicherweise zu schwach. Aus Sicherheitsgründen sollten Sie ein längeres Passwort mit Klein- und Großbuchstaben, Ziffern und/oder Sonderzeichen wählen.</translation>
    </message>
    <message>
        <source>Note: Local accounts don&apos;t allow to share files with others, they are intended for local use only. It is possible to convert the local account to a full-featured, free Ardentvault account later.</source>
        <translation>Hinweis: Mit lokalen Konten können Sie keine Dateien mit anderen teilen, sie sind nur für die Nutzung auf diesem Computer gedacht. Sie können das lokale Konto später in ein vollwertiges, kostenloses Ardentvault-Konto umwandeln.</translation>
    </message>
    <message>
        <source>Create a free Ardentvault account</source>
        <translation>Kostenloses Ardentvault-Konto erstellen</translation>
    </message>
    <message>
        <source>Setting up a Ardentvault account is simple, fast and free:</source>
        <translation>Ein Ardentvault-Konto ist einfach, schnell und kostenlos eingerichtet:</translation>
    </message>
    <message>
        <source>Your &amp;E-mail*</source>
        <translation>Ihre &amp;E-Mail*</translation>
    </message>
    <message>
        <source>Your E-mail</source>
        <translation>Ihre E-Mail</translation>
    </message>
    <message>
        <source>Invalid E-mail address</source>
        <translation>Ungültige E-Mail-Adresse</translation>
    </message>
    <message>
        <source>&amp;First name*</source>
        <translation>&amp;Vorname*</translation>
    </message>
    <message>
        <source>First name</source>
        <translation>Vorname</translation>
    </message>
    <message>
        <source>&amp;Last name*</source>
        <translation>&amp;Nachname*</translation>
    </message>
    <message>
        <source>Last name</source>
        <translation>Nachname</translation>
    </message>
    <message>
        <source>New &amp;password*</source>
        <translation>Neues &amp;Passwort*</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>&amp;Repeat password*</source>
        <translation>Passwort wieder&amp;holen*</translation>
    </message>
    <message>
        <source>We recommend a longer and/or more complex password</source>
        <translation>Wir empfehlen ein längeres und/oder komplexeres Passwort</translation>
    </message>
    <message>
        <source>Enable password re&amp;covery</source>
        <translation>Passwortwiederherstellung ein&amp;schalten</translation>
    </message>
    <message>
        <source>Password recovery can help you to re-create a lost password</source>
        <translation>Mit der Passwortwiederherstellung können Sie ein verlorenes Passwort neu festlegen</translation>
    </message>
    <message>
        <source>* = required fields</source>
        <translation>* = Pflichtfelder</translation>
    </message>
    <message>
        <source>Account verification</source>
        <translation>Kontobestätigung</translation>
    </message>
    <message>
        <source>&lt;p&gt;For security reasons a verification e-mail has been sent to your e-mail address. Please enter the validation code below.&lt;/p&gt;&lt;p&gt;&lt;/p&gt;&lt;p&gt;If you did not receive the e-mail please check your spam filter.&lt;/p&gt;</source>
        <translation>&lt;p&gt;Aus Sicherheitsgründen wurde eine Bestätigungs-E-Mail an Ihre E-Mail-Adresse gesendet. Bitte geben Sie unten den Bestätigungscode ein.&lt;/p&gt;&lt;p&gt;&lt;/p&gt;&lt;p&gt;Falls Sie die E-Mail nicht erhalten haben, prüfen Sie bitte Ihren Spamfilter.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&amp;Validation code</source>
        <translation>&amp;Bestätigungscode</translation>
    </message>
    <message>
        <source>Validation code</source>
        <translation>Bestätigungscode</translation>
    </message>
    <message>
        <source>(check your e-mail to get this code)</source>
        <translation>(den Code finden Sie in Ihrer E-Mail)</translation>
    </message>
    <message>
        <source>Sign in to an existing Ardentvault account</source>
        <translation>Bei einem bestehenden Ardentvault-Konto anmelden</translation>
    </message>
    <message>
        <source>Please enter your account credentials:</source>
        <translation>Bitte geben Sie Ihre Zugangsdaten ein:</translation>
    </message>
    <message>
        <source>&amp;E-mail</source>
        <translation>&amp;E-Mail</translation>
    </message>
    <message>
        <source>E-mail</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Your E-mail </source>
        <translation>Ihre E-Mail </translation>
    </message>
    <message>
        <source>Invalid E-mail</source>
        <translation>Ungültige E-Mail</translation>
    </message>
    <message>
        <source>&amp;Password</source>
        <translation>&amp;Passwort</translation>
    </message>
    <message>
        <source>Your password</source>
        <translation>Ihr Passwort</translation>
    </message>
    <message>
        <source>Please enter your password</source>
        <translation>Bitte geben Sie Ihr Passwort ein</translation>
    </message>
    <message>
        <source>Wizard completed</source>
        <translation>Assistent abgeschlossen</translation>
    </message>
    <message>
        <source>Congratulations, your setup has been completed!</source>
        <translation>Herzlichen Glückwunsch, die Einrichtung ist abgeschlossen!</translation>
    </message>
    <message>
        <source>Visit www.ardentvault.org for help and news</source>
        <translation>Hilfe und Neuigkeiten auf www.ardentvault.org</translation>
    </message>
    <message>
        <source>Account upgrade is only available for local accounts.</source>
        <translation>Nur lokale Konten können erweitert werden.</translation>
    </message>
    <message>
        <source>Ardentvault Error</source>
        <translation>Ardentvault-Fehler</translation>
    </message>
    <message>
        <source>Your account registration has not been finished and you are not able to share files yet. To do so you need to enter a verification code sent to you by e-mail.
You can repeat this step in Ardentvault preferences dialog by clicking &quot;Convert ID&quot; in tab &quot;Account details&quot;.

Do you want cancel now and continue without sharing files?</source>
        <translation>Ihre Kontoregistrierung ist noch nicht abgeschlossen, und Sie können noch keine Dateien teilen. Dazu müssen Sie den Bestätigungscode eingeben, den Sie per E-Mail erhalten haben.
Sie können diesen Schritt in den Ardentvault-Einstellungen wiederholen („Konto erweitern“ im Reiter „Konto“).

Möchten Sie jetzt abbrechen und ohne das Teilen von Dateien weitermachen?</translation>
    </message>
    <message>
        <source>Ardentvault</source>
        <translation>Ardentvault</translation>
    </message>
</context>
<context>
    <name>SharesDialog</name>
    <message>
        <source>File Shares</source>
        <translation>Freigaben der Datei</translation>
    </message>
    <message>
        <source>Please enter one or more Email addresses of your partners who get access to the selected file(s)</source>
        <translation>Bitte geben Sie die E-Mail-Adressen der Personen ein, die Zugriff auf die ausgewählte(n) Datei(en) erhalten sollen</translation>
    </message>
    <message>
        <source>E-mail address or account ID</source>
        <translation>E-Mail-Adresse oder Konto-ID</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>People who can open the file</source>
        <translation>Personen, die die Datei öffnen können</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
</context>
<context>
    <name>SignIn</name>
    <message>
        <source>The key server refused your password, but it opens the keys kept on this computer. The password may have been changed on another computer, or the account may have been suspended.</source>
        <translation>Der Schlüsselserver hat Ihr Passwort abgelehnt, aber es öffnet die Schlüssel auf diesem Computer. Vielleicht wurde das Passwort auf einem anderen Computer geändert, oder das Konto wurde gesperrt.</translation>
    </message>
    <message>
        <source>Do you want to go on offline with the keys on this computer?</source>
        <translation>Möchten Sie offline mit den Schlüsseln auf diesem Computer weiterarbeiten?</translation>
    </message>
    <message>
        <source>Key Server Refused the Password</source>
        <translation>Schlüsselserver hat das Passwort abgelehnt</translation>
    </message>
    <message>
        <source>The registration of this account has not been completed. Please finish it with the code sent to you by e-mail (&quot;Create account&quot;).</source>
        <translation>Die Registrierung dieses Kontos ist noch nicht abgeschlossen. Bitte schließen Sie sie mit dem Code ab, den Sie per E-Mail erhalten haben („Konto erstellen“).</translation>
    </message>
    <message>
        <source>Invalid user or password</source>
        <translation>Ungültiger Benutzer oder ungültiges Passwort</translation>
    </message>
    <message>
        <source>Connection failed. Please check your Internet connection and try again.</source>
        <translation>Verbindung fehlgeschlagen. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Too many attempts, try again in 1 minute.</source>
        <translation>Zu viele Versuche, versuchen Sie es in 1 Minute erneut.</translation>
    </message>
    <message>
        <source>Too many attempts, try again in %1 minutes.</source>
        <translation>Zu viele Versuche, versuchen Sie es in %1 Minuten erneut.</translation>
    </message>
    <message>
        <source>Sign-in failed (%1). Please try again later.</source>
        <translation>Die Anmeldung ist fehlgeschlagen (%1). Bitte versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>The registration of %1 has not been completed: the e-mail address was never verified.

Do you want to finish the registration now? A new verification code will be sent to you by e-mail.</source>
        <translation>Die Registrierung von %1 ist nicht abgeschlossen: Die E-Mail-Adresse wurde nie bestätigt.

Möchten Sie die Registrierung jetzt abschließen? Sie erhalten dann einen neuen Bestätigungscode per E-Mail.</translation>
    </message>
    <message>
        <source>Ardentvault</source>
        <translation>Ardentvault</translation>
    </message>
</context>
<context>
    <name>UnlockDialog</name>
    <message>
        <source>Ardentvault Authentication</source>
        <translation>Ardentvault-Anmeldung</translation>
    </message>
    <message>
        <source>Please enter your account credentials</source>
        <translation>Bitte geben Sie Ihre Zugangsdaten ein</translation>
    </message>
    <message>
        <source>&amp;E-Mail / ID</source>
        <translation>&amp;E-Mail / ID</translation>
    </message>
    <message>
        <source>&amp;Password</source>
        <translation>&amp;Passwort</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>Passwort merken</translation>
    </message>
    <message>
        <source>Error message</source>
        <translation>Fehlermeldung</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;#&quot;&gt;I have lost my password&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;#&quot;&gt;Ich habe mein Passwort vergessen&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>WizardPage_CreateAccount</name>
    <message>
        <source>Upgrade to Ardentvault Account</source>
        <translation>Auf ein Ardentvault-Konto umsteigen</translation>
    </message>
    <message>
        <source>Your &amp;password*</source>
        <translation>Ihr &amp;Passwort*</translation>
    </message>
    <message>
        <source>Please enter the password of your existing local account. This password will also be used for your new Ardentvault account and may be changed later.</source>
        <translation>Bitte geben Sie das Passwort Ihres bestehenden lokalen Kontos ein. Es gilt auch für Ihr neues Ardentvault-Konto und kann später geändert werden.</translation>
    </message>
    <message>
        <source>Ardentvault Error</source>
        <translation>Ardentvault-Fehler</translation>
    </message>
    <message>
        <source>An account for this e-mail address already exists.&lt;P&gt;Please use another address or sign in to the existing account.</source>
        <translation>Für diese E-Mail-Adresse gibt es bereits ein Konto.&lt;P&gt;Bitte verwenden Sie eine andere Adresse oder melden Sie sich beim bestehenden Konto an.</translation>
    </message>
    <message>
        <source>Connection to the Ardentvault server failed!&lt;P&gt;Please check your Internet connectivity and firewall, then try again.</source>
        <translation>Die Verbindung zum Ardentvault-Server ist fehlgeschlagen!&lt;P&gt;Bitte prüfen Sie Ihre Internetverbindung und Ihre Firewall und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>Account validation failed. Please try again later.</source>
        <translation>Die Kontobestätigung ist fehlgeschlagen. Bitte versuchen Sie es später erneut.</translation>
    </message>
</context>
<context>
    <name>WizardPage_CreateID</name>
    <message>
        <source>Your local account could not be created. Please restart the setup wizard.</source>
        <translation>Ihr lokales Konto konnte nicht erstellt werden. Bitte starten Sie den Einrichtungsassistenten erneut.</translation>
    </message>
    <message>
        <source>Ardentvault Error</source>
        <translation>Ardentvault-Fehler</translation>
    </message>
</context>
<context>
    <name>WizardPage_EMailVerification</name>
    <message>
        <source>Do not type a password or an e-mail address into the input field!
Instead use the validation code received by e-mail.

Do you want to continue with the validation? Click &quot;No&quot; to get back to the dialog.</source>
        <translation>Geben Sie in dieses Feld kein Passwort und keine E-Mail-Adresse ein!
Verwenden Sie stattdessen den Bestätigungscode aus der E-Mail.

Möchten Sie mit der Bestätigung fortfahren? Klicken Sie auf „Nein“, um zum Dialog zurückzukehren.</translation>
    </message>
    <message>
        <source>Ardentvault</source>
        <translation>Ardentvault</translation>
    </message>
    <message>
        <source>Your account has been successfully created.
In the next step unlock your account by typing in your password (not the verification code).</source>
        <translation>Ihr Konto wurde erfolgreich erstellt.
Entsperren Sie Ihr Konto im nächsten Schritt mit Ihrem Passwort (nicht mit dem Bestätigungscode).</translation>
    </message>
    <message>
        <source>The validation code you entered was rejected by the server. To register your Ardentvault account, please use the code provided to you by e-mail (%1).</source>
        <translation>Der eingegebene Bestätigungscode wurde vom Server abgelehnt. Um Ihr Ardentvault-Konto zu registrieren, verwenden Sie bitte den Code, den Sie per E-Mail (%1) erhalten haben.</translation>
    </message>
    <message>
        <source>Ardentvault Error</source>
        <translation>Ardentvault-Fehler</translation>
    </message>
    <message>
        <source>There was an internal server error. Please try again later.</source>
        <translation>Es ist ein interner Serverfehler aufgetreten. Bitte versuchen Sie es später erneut.</translation>
    </message>
</context>
<context>
    <name>WizardPage_UnlockAccount</name>
    <message>
        <source>Your credentials were rejected by the server. Either your password is wrong or there is no such account.</source>
        <translation>Ihre Zugangsdaten wurden vom Server abgelehnt. Entweder ist Ihr Passwort falsch oder es gibt kein solches Konto.</translation>
    </message>
    <message>
        <source>Ardentvault Error</source>
        <translation>Ardentvault-Fehler</translation>
    </message>
    <message>
        <source>Connection to the Ardentvault server failed!&lt;P&gt;Please check your Internet connectivity and firewall, then try again.</source>
        <translation>Die Verbindung zum Ardentvault-Server ist fehlgeschlagen!&lt;P&gt;Bitte prüfen Sie Ihre Internetverbindung und Ihre Firewall und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>The sign-in did not succeed (%1). Please try again later.</source>
        <translation>Die Anmeldung ist nicht gelungen (%1). Bitte versuchen Sie es später erneut.</translation>
    </message>
</context>
</TS>
